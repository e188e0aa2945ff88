/*
 * Keeps one shared linear congruential seed in an atomic, stepped by compare-and-swap so
 * concurrent draws each take their own step; callers may reseed it from a clock or save and
 * restore it.
 */
#include "tools/Random.h"

#include <atomic>
#include <ctime>

namespace quelda::tools {
namespace {

std::atomic<std::uint32_t> g_seed{0};

}  // namespace

std::uint32_t Random(std::uint32_t n) noexcept {
  std::uint32_t seed = g_seed.load(std::memory_order_relaxed);
  std::uint32_t next = NextRandomSeed(seed);
  // A failed exchange reloads seed with the current value, so next is recomputed from it and no
  // step is lost or taken twice.
  while (!g_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed)) {
    next = NextRandomSeed(seed);
  }
  return ScaleRandom(next, n);
}

void Randomize() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0 && clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return;  // no clock at all: keep the sequence where it is
  }
  const std::uint64_t ns =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
  // Only the low 32 bits of the nanosecond count are kept.
  g_seed.store(static_cast<std::uint32_t>(ns), std::memory_order_relaxed);
}

std::uint32_t RandomSeed() noexcept { return g_seed.load(std::memory_order_relaxed); }

void SetRandomSeed(std::uint32_t seed) noexcept {
  g_seed.store(seed, std::memory_order_relaxed);
}

}  // namespace quelda::tools
