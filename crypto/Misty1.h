// MISTY1 (RFC 2994): 64-bit block, 8 rounds, keys of 8 to 128 bits.
//
// The key is read big-endian as in RFC 2994; a key shorter than 16 bytes is
// zero-padded at its end. Each 32-bit half of the block, however, is read and
// written little-endian (block byte 0 is the low byte of D0), so the RFC test
// data reproduces only with the bytes of each 4-byte half reversed.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

class Misty1Core {
 public:
  static constexpr const char* kAlgorithm = "Misty1";
  static constexpr std::size_t kBlockBytes = 8;
  static constexpr int kMaxKeyBits = 128;

  void SetKey(const std::uint8_t* key, std::size_t bytes) noexcept;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  // n blocks of CBC from the chaining block, which it updates.
  void EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t* chain) const noexcept;
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void Wipe() noexcept;
  // Several blocks interleaved, for CBC decryption.
  static constexpr std::size_t kBatchBlocks = 32;
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;

 private:
  void EncryptWords(std::uint32_t& w0, std::uint32_t& w1) const noexcept;
  template <std::size_t N>
  void DecryptLanes(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  template <class T>  // the entry type of the FI tables
  void FOInto(std::uint32_t t0, std::uint32_t t1, unsigned i, std::uint32_t& hi, std::uint32_t& lo) const noexcept;
  template <class T>
  std::uint32_t FO(std::uint32_t x, unsigned i) const noexcept;
  void FL(std::uint32_t& hi, std::uint32_t& lo, unsigned j) const noexcept;
  std::uint32_t FLInv(std::uint32_t x, unsigned j) const noexcept;

  std::uint32_t fK[8];   // K0..K7, 16-bit values
  std::uint32_t fKP[8];  // K'0..K'7 = FI(K_i, K_(i+1))
};

class TMisty1 final : public TBlockCipherT<Misty1Core> {};

}  // namespace quelda::crypto
