// Twofish decryption on AVX-512: sixteen blocks to a group, one 32-bit lane per
// block, the key-dependent S-box tables read with gathers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelda::crypto::twofishx86 {

constexpr std::size_t kLanes = 16;

// s: the four folded S-box tables; k: the 40 subkeys. groups * 16 blocks.
void DecryptAvx512(const std::uint32_t (*s)[256], const std::uint32_t* k, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t groups) noexcept;

}  // namespace quelda::crypto::twofishx86
