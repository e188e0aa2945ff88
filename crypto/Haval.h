// HAVAL (Zheng, Pieprzyk, Seberry, AUSCRYPT '92) with five passes. The digest
// length is 256 bits unless set to 128, 160, 192 or 224, which fold the
// fingerprint as the HAVAL reference does.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

class HavalCore {
 public:
  static constexpr const char* kAlgorithm = "Haval";
  static constexpr const char* kPrefix = "Haval";
  static constexpr std::size_t kBlockBytes = 128;
  static constexpr int kHashBits = 256;

  // padByte is the first byte appended in Finish: 0x01 in published HAVAL.
  explicit HavalCore(std::uint8_t padByte) noexcept : fPad(padByte) {}

  void Start() noexcept;
  void Compress(const std::uint8_t* blocks, std::size_t n) noexcept;
  void Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int hashBits,
              std::uint8_t* digest) noexcept;
  void Wipe() noexcept;

 private:
  void Fold(int hashBits) noexcept;

  std::uint32_t fD[8];
  std::uint8_t fPad;
};

// Pads with 0x80 where published HAVAL appends 0x01, so its digests differ
// from the published HAVAL-256/5 values.
class THaval final : public THashT<HavalCore> {
 public:
  THaval() : THashT(std::uint8_t{0x80}) {}

 protected:
  // Rounds up to the next of 128, 160, 192, 224 and 256 bits.
  void WriteHashSize(int bits) override;
};

}  // namespace quelda::crypto
