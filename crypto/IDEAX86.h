// IDEA on AVX2: sixteen blocks at once, one 16-bit lane per block and word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelda::crypto::ideax86 {

constexpr std::size_t kLanes = 16;

// Runs groups * 16 blocks through the eight rounds and the output
// transformation under the 52 subkeys k (the encryption or the inverted
// schedule). in and out must not overlap.
void TransformAvx2(const std::uint16_t* k, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t groups) noexcept;

}  // namespace quelda::crypto::ideax86
