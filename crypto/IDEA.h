// IDEA (Lai and Massey): 64-bit block, 128-bit key; shorter keys are
// zero-padded to 16 bytes.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

namespace idea {

// Multiplication modulo 65537 in which the word 0 stands for 65536,
// without division: a * b mod (2^16 + 1) from the low and high halves.
constexpr std::uint16_t Mul(std::uint32_t a, std::uint32_t b) noexcept {
  const std::uint32_t p = a * b;
  if (p != 0) {
    const std::uint32_t lo = p & 0xFFFFu;
    const std::uint32_t hi = p >> 16;
    // lo - hi, plus 1 when it borrows: a subtraction and an add-with-carry.
    std::uint32_t t = 0;
    const bool borrow = __builtin_sub_overflow(lo, hi, &t);
    return static_cast<std::uint16_t>(t + (borrow ? 1u : 0u));
  }
  return static_cast<std::uint16_t>(1u - a - b);
}

// Multiplicative inverse modulo 65537 (0 and 1 are their own inverses).
std::uint16_t MulInv(std::uint16_t x) noexcept;

}  // namespace idea

class IdeaCore {
 public:
  static constexpr const char* kAlgorithm = "IDEA";
  static constexpr std::size_t kBlockBytes = 8;
  static constexpr int kMaxKeyBits = 128;

  void SetKey(const std::uint8_t* key, std::size_t bytes) noexcept;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  // n blocks of CBC from the chaining block, which it updates.
  void EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t* chain) const noexcept;
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void Wipe() noexcept;
  // Several blocks interleaved, for CBC decryption.
  static constexpr std::size_t kBatchBlocks = 64;
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;

 private:
  std::uint16_t fEK[52];  // encryption subkeys Z1..Z52
  std::uint16_t fDK[52];  // the inverted schedule, same layout
  bool fAvx2 = false;     // chosen by SetKey from the CPU path in force
};

class TIdea final : public TBlockCipherT<IdeaCore> {};

}  // namespace quelda::crypto
