#include "crypto/CryptoBase.h"

#include <cstdio>

namespace quelda::crypto {

void SecureFill(void* p, std::uint8_t value, std::size_t n) noexcept {
  auto* volatile q = static_cast<volatile std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) q[i] = value;
}

void TBlockCipher::RaiseInvalidKeySize(int sizeBits) const {
  throw ECryptoError(fAlgorithm + ": Invalid key size - " + std::to_string(sizeBits));
}

void TBlockCipher::RaiseNotInitialized() const {
  throw ECryptoError(fAlgorithm + ": Not initialized");
}

void THash::RaiseNotInitialized() const { throw ECryptoError(fPrefix + ": Not initialized"); }

}  // namespace quelda::crypto
