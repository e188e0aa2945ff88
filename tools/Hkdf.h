// HKDF-SHA-256 (RFC 5869) over libsodium's HMAC-SHA-256.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quelda::tools {

// Fills out (at most 255 * 32 bytes) with HKDF-Expand(HKDF-Extract(salt,
// ikm), info). An empty salt stands for 32 zero bytes, as the RFC says.
void HkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                std::span<std::uint8_t> out);

}  // namespace quelda::tools
