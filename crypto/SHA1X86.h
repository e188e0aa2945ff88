// SHA-1 compression on the x86 SHA extensions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelda::crypto::sha1x86 {

// Compresses n 64-byte blocks into the chaining values h[0..4].
void Compress(std::uint32_t* h, const std::uint8_t* blocks, std::size_t n) noexcept;

}  // namespace quelda::crypto::sha1x86
