// Twofish (Schneier, Kelsey, Whiting, Wagner, Hall, Ferguson: "Twofish: A
// 128-Bit Block Cipher", 1998): 128-bit block, 16 rounds, 128/192/256-bit
// keys. Shorter keys are zero-padded to the next of those lengths, as the
// paper prescribes.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

class TwofishCore {
 public:
  static constexpr const char* kAlgorithm = "Twofish";
  static constexpr std::size_t kBlockBytes = 16;
  static constexpr int kMaxKeyBits = 256;

  // bytes is 1 to 32.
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
  void EncryptWords(std::uint32_t (&w)[4]) const noexcept;
  template <std::size_t N>
  void DecryptLanes(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  std::uint32_t G(std::uint32_t x) const noexcept;
  std::uint32_t GRotated(std::uint32_t x) const noexcept;  // G(RotL32(x, 8))

  // The key-dependent S-boxes folded with the MDS columns: g(X) is the XOR
  // of fS[j][byte j of X] over j = 0..3.
  alignas(64) std::uint32_t fS[4][256];
  std::uint32_t fK[40];         // K0-K3 input, K4-K7 output whitening, then round keys
  std::uint32_t fSKey[4];       // the paper's S vector, word 0 = S(k-1)
  bool fAvx512 = false;         // chosen by SetKey from the CPU path in force
};

class TTwofish final : public TBlockCipherT<TwofishCore> {};

}  // namespace quelda::crypto
