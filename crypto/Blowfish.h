// Blowfish (Schneier, 1993): 64-bit block, keys of 8 to 448 bits, 16 rounds.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

// The initial P-array and S-boxes: the hexadecimal digits of pi's fraction,
// P1..P18 first, then S1, S2, S3, S4 (BlowfishTables.cpp, written by
// scripts/gen_blowfish_tables.py).
struct BlowfishTables {
  std::uint32_t P[18];
  std::uint32_t S[4][256];
};
extern const BlowfishTables kBlowfishInitial;

class BlowfishCore {
 public:
  static constexpr const char* kAlgorithm = "Blowfish";
  static constexpr std::size_t kBlockBytes = 8;
  static constexpr int kMaxKeyBits = 448;

  // bytes is 1 to 56; the key bytes are used cyclically over the P-array.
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
  template <std::size_t N>
  void DecryptLanes(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void EncryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept;

  alignas(64) std::uint32_t fS[4][256];  // S1..S4
  std::uint32_t fP[18];                  // P1..P18
};

class TBlowfish final : public TBlockCipherT<BlowfishCore> {};

}  // namespace quelda::crypto
