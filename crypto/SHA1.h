// SHA-1 (FIPS 180-1).
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

// Holds SHA-1 chaining state for THashT. Start sets it, Compress consumes whole 64-byte blocks,
// and Finish pads the last partial block and writes 20 digest bytes. Wipe zeroes the chaining
// words.
class Sha1Core {
 public:
  static constexpr const char* kAlgorithm = "SHA1";
  static constexpr const char* kPrefix = "SHA1";
  static constexpr std::size_t kBlockBytes = 64;
  static constexpr int kHashBits = 160;

  void Start() noexcept;
  void Compress(const std::uint8_t* blocks, std::size_t n) noexcept;
  void Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int hashBits,
              std::uint8_t* digest) noexcept;
  void Wipe() noexcept;

 private:
  std::uint32_t fH[5];
  bool fShaNi = false;  // chosen by Start from the CPU path in force
};

class TSha1 final : public THashT<Sha1Core> {};

}  // namespace quelda::crypto
