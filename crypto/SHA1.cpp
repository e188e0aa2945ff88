/*
 * Computes SHA-1 by keeping five chaining words and compressing whole 64-byte blocks, either
 * through the SHA-extension routine or a portable loop chosen in Start. The portable loop expands
 * all 80 steps at compile time, so each step's round function, constant and working-word roles are
 * fixed. Finish pads the tail, appends the length big-endian and writes the digest.
 */
#include "crypto/SHA1.h"

#include <utility>

#include "crypto/Cpu.h"
#include "crypto/SHA1X86.h"

namespace quelda::crypto {

void Sha1Core::Start() noexcept {
  fH[0] = 0x67452301u;
  fH[1] = 0xEFCDAB89u;
  fH[2] = 0x98BADCFEu;
  fH[3] = 0x10325476u;
  fH[4] = 0xC3D2E1F0u;
  // Compress and Finish keep this choice until the next Start.
  fShaNi = UseShaNi();
}

void Sha1Core::Wipe() noexcept { SecureFill(fH, 0, sizeof fH); }

namespace {

// One step of round function f; the schedule is a rolling window of 16 words.
template <int T, class F>
inline void Step(std::uint32_t (&v)[5], std::uint32_t (&w)[16], const std::uint8_t* block, F f,
                 std::uint32_t k) noexcept {
  std::uint32_t wt;
  if constexpr (T < 16) {
    wt = w[T] = LoadBE32(block + 4 * T);
  } else {
    // With a 16-word window, w[T & 15] still holds W[T - 16] before being overwritten; for T = 16
    // the slots read are 13, 8, 2 and 0.
    wt = w[T & 15] = RotL32(w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15], 1);
  }
  // The five working words rotate through v: a is v[(5 - T % 5) % 5], and so on.
  std::uint32_t& a = v[(100 - T) % 5];
  std::uint32_t& b = v[(101 - T) % 5];
  std::uint32_t& c = v[(102 - T) % 5];
  std::uint32_t& d = v[(103 - T) % 5];
  std::uint32_t& e = v[(104 - T) % 5];
  // The slot updated as e becomes a at step T + 1, since 104 - T and 99 - T agree modulo 5.
  e += RotL32(a, 5) + f(b, c, d) + wt + k;
  b = RotL32(b, 30);
}

constexpr auto kChoice = [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); };
constexpr auto kParity = [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; };
constexpr auto kMajority = [](std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (b & c) | (d & (b | c));
};

template <int... T>
inline void Steps(std::uint32_t (&v)[5], std::uint32_t (&w)[16], const std::uint8_t* block,
                  std::integer_sequence<int, T...>) noexcept {
  ((T < 20   ? Step<T>(v, w, block, kChoice, 0x5A827999u)
    : T < 40 ? Step<T>(v, w, block, kParity, 0x6ED9EBA1u)
    : T < 60 ? Step<T>(v, w, block, kMajority, 0x8F1BBCDCu)
             : Step<T>(v, w, block, kParity, 0xCA62C1D6u)),
   ...);
}

}  // namespace

void Sha1Core::Compress(const std::uint8_t* blocks, std::size_t n) noexcept {
  if (fShaNi) {
    sha1x86::Compress(fH, blocks, n);
    return;
  }
  std::uint32_t w[16];
  for (; n != 0; --n, blocks += kBlockBytes) {
    // 80 steps; 80 is a multiple of 5, so the working words end where they began.
    std::uint32_t v[5] = {fH[0], fH[1], fH[2], fH[3], fH[4]};
    Steps(v, w, blocks, std::make_integer_sequence<int, 80>{});
    for (int i = 0; i < 5; ++i) fH[i] += v[i];
  }
  SecureFill(w, 0, sizeof w);
}

void Sha1Core::Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int,
                      std::uint8_t* digest) noexcept {
  buffer[count] = 0x80;
  // From count 56 the 8 length bytes no longer fit after 0x80. That block is compressed and
  // zeroed, and the length goes into a second block; for example, count 60 needs two compressions.
  if (count >= 56) {
    Compress(buffer, 1);
    SecureFill(buffer, 0, kBlockBytes);
  }
  StoreBE32(buffer + 56, static_cast<std::uint32_t>(bits >> 32));
  StoreBE32(buffer + 60, static_cast<std::uint32_t>(bits));
  Compress(buffer, 1);
  for (int i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, fH[i]);
}

}  // namespace quelda::crypto
