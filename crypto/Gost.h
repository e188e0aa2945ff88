// GOST 28147-89, basic (simple substitution) transform: 64-bit block, 32
// rounds, keys of 8 to 256 bits zero-padded to 256 bits. Block halves and key
// words are little-endian. S-boxes: the GOST R 34.11-94 test parameter set
// (id-GostR3411-94-TestParamSet, RFC 4357).
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

class GostCore {
 public:
  static constexpr const char* kAlgorithm = "Gost";
  static constexpr std::size_t kBlockBytes = 8;
  static constexpr int kMaxKeyBits = 256;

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
  std::uint32_t fK[8];  // K0..K7
  bool fVbmi = false;   // chosen by SetKey from the CPU path in force
};

class TGost final : public TBlockCipherT<GostCore> {};

}  // namespace quelda::crypto
