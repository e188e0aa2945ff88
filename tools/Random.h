// The program's one shared pseudo-random generator: a 32-bit linear
// congruential generator whose seed is 0 when the process starts. The
// decoy file draws from it; its sequence is part of what that tool writes,
// so it must not change. (The shredder's random pass takes the system's
// generator instead.)
//
// It is not a source of secrets: passwords come from the operating system's
// generator (PasswordGenerator.h).
#pragma once

#include <cstdint>

namespace quelda::tools {

inline constexpr std::uint32_t kRandomMultiplier = 134775813u;  // 0x08088405

// One step of the generator on a seed.
constexpr std::uint32_t NextRandomSeed(std::uint32_t seed) noexcept {
  return seed * kRandomMultiplier + 1u;
}

// The value a draw with range n gives once the seed has stepped to `seed`:
// the high 32 bits of n × seed, so 0..n-1 for n >= 1.
constexpr std::uint32_t ScaleRandom(std::uint32_t seed, std::uint32_t n) noexcept {
  return static_cast<std::uint32_t>((std::uint64_t{seed} * n) >> 32);
}

// One draw with range n (n >= 1): steps the shared seed and returns 0..n-1.
// Safe to call from several threads; each call takes exactly one step.
std::uint32_t Random(std::uint32_t n) noexcept;

// Seeds the shared generator from the low 32 bits of a high-resolution
// monotonic clock (the coarser real-time clock if that one cannot be read).
void Randomize() noexcept;

// The shared seed, for callers that must reproduce or restore a sequence.
std::uint32_t RandomSeed() noexcept;
void SetRandomSeed(std::uint32_t seed) noexcept;

}  // namespace quelda::tools
