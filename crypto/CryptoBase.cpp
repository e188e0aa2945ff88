#include "crypto/CryptoBase.h"

#include <cstdio>

namespace quelda::crypto {

void SecureFill(void* p, std::uint8_t value, std::size_t n) noexcept {
  std::memset(p, value, n);
  // The optimiser must assume the bytes are read afterwards, so it keeps the fill.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

void TBlockCipher::RaiseInvalidKeySize(int sizeBits) const {
  throw ECryptoError(fAlgorithm + ": Invalid key size - " + std::to_string(sizeBits));
}

void TBlockCipher::RaiseNotInitialized() const {
  throw ECryptoError(fAlgorithm + ": Not initialized");
}

void THash::RaiseNotInitialized() const { throw ECryptoError(fPrefix + ": Not initialized"); }

}  // namespace quelda::crypto
