// RIPEMD-160 (Dobbertin, Bosselaers, Preneel, 1996).
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

class Rmd160Core {
 public:
  static constexpr const char* kAlgorithm = "RipeMD-160";
  static constexpr const char* kPrefix = "RMD160";
  static constexpr std::size_t kBlockBytes = 64;
  static constexpr int kHashBits = 160;

  void Start() noexcept;
  void Compress(const std::uint8_t* blocks, std::size_t n) noexcept;
  // buffer holds the count bytes of the last, partial block and needs room for 64. Finish pads it
  // in place, compresses once or twice, and ignores hashBits.
  void Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int hashBits,
              std::uint8_t* digest) noexcept;
  void Wipe() noexcept;

 private:
  // The five chaining words: set by Start, advanced by each Compress, written little-endian by
  // Finish as the digest.
  std::uint32_t fH[5];
};

class TRmd160 final : public THashT<Rmd160Core> {};

}  // namespace quelda::crypto
