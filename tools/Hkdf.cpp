/*
 * Derives key bytes with HKDF over libsodium's streaming HMAC-SHA-256. One HMAC state serves the
 * extract step and every expand block, and the key material is wiped before returning.
 */
#include "tools/Hkdf.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace quelda::tools {

void HkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                std::span<std::uint8_t> out) {
  constexpr std::size_t kHash = crypto_auth_hmacsha256_BYTES;
  // The block counter is one byte and starts at 1, so 255 blocks of 32 bytes (8160 bytes) is the
  // most it can produce.
  if (out.size() > 255 * kHash) throw std::length_error("HKDF output too long");

  // Extract; an empty salt is HashLen zero bytes.
  static constexpr std::uint8_t kZeroSalt[kHash] = {};
  if (salt.empty()) salt = kZeroSalt;
  std::uint8_t prk[kHash];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, salt.data(), salt.size());
  crypto_auth_hmacsha256_update(&state, ikm.data(), ikm.size());
  crypto_auth_hmacsha256_final(&state, prk);

  // Expand: T(i) = HMAC(PRK, T(i-1) | info | i).
  std::uint8_t block[kHash];
  std::size_t done = 0;
  for (std::uint8_t i = 1; done < out.size(); ++i) {
    crypto_auth_hmacsha256_init(&state, prk, kHash);
    if (i > 1) crypto_auth_hmacsha256_update(&state, block, kHash);
    if (!info.empty())
      crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(info.data()), info.size());
    crypto_auth_hmacsha256_update(&state, &i, 1);
    crypto_auth_hmacsha256_final(&state, block);
    // Example: 40 bytes take the whole of T(1) and the first 8 bytes of T(2).
    const std::size_t n = std::min(kHash, out.size() - done);
    std::copy_n(block, n, out.data() + done);
    done += n;
  }
  // Wiped so that no derived key material stays on the stack.
  sodium_memzero(prk, sizeof prk);
  sodium_memzero(block, sizeof block);
  sodium_memzero(&state, sizeof state);
}

}  // namespace quelda::tools
