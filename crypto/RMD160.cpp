#include "crypto/RMD160.h"

#include <utility>

namespace quelda::crypto {
namespace {

using u32 = std::uint32_t;

// Per step j: the message word and rotation of each line (Dobbertin,
// Bosselaers, Preneel: "RIPEMD-160: A Strengthened Version of RIPEMD").
constexpr std::uint8_t kWordL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6, 13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7,  15, 14, 5,  6, 2, 4,  0,  5,  9,  7,  12, 2, 10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr std::uint8_t kWordR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7, 0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1, 2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2, 13, 14, 0,  3,  9,  11};
constexpr std::uint8_t kRotL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr std::uint8_t kRotR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr u32 kConstL[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
constexpr u32 kConstR[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};

// The five boolean functions f1..f5; the left line uses them in order, the
// right line in reverse.
template <int F>
inline u32 Bool(u32 x, u32 y, u32 z) noexcept {
  if constexpr (F == 0) return x ^ y ^ z;
  if constexpr (F == 1) return z ^ (x & (y ^ z));  // (x & y) | (~x & z)
  if constexpr (F == 2) return (x | ~y) ^ z;
  if constexpr (F == 3) return y ^ (z & (x ^ y));  // (x & z) | (y & ~z)
  if constexpr (F == 4) return x ^ (y | ~z);
}

// Step J of one line: a = rol(a + f(b, c, d) + x + k, s) + e; c = rol(c, 10).
// The five words rotate through v: a is v[(5 - J % 5) % 5], and so on.
template <int J, int F, u32 K, int S>
[[gnu::always_inline]] inline void Step(u32 (&v)[5], u32 x) noexcept {
  u32& a = v[(100 - J) % 5];
  const u32 b = v[(101 - J) % 5];
  u32& c = v[(102 - J) % 5];
  const u32 d = v[(103 - J) % 5];
  const u32 e = v[(104 - J) % 5];
  // a, x and k are ready early; only f waits for the previous step.
  if constexpr (F == 3) {
    // (b & d) | (c & ~d) has disjoint terms, so it is their sum: the term
    // without b joins early and b, the word just made, costs an AND and an
    // addition.
    a = RotL32((a + x + K + (c & ~d)) + (b & d), S) + e;
  } else {
    a = RotL32((a + x + K) + Bool<F>(b, c, d), S) + e;
  }
  c = RotL32(c, 10);
}

// The two lines side by side, step by step, so their chains overlap. Kept
// in line so the ten working words stay in registers.
template <int... J>
[[gnu::always_inline]] inline void Steps(u32 (&l)[5], u32 (&r)[5], const u32 (&x)[16],
                                         std::integer_sequence<int, J...>) noexcept {
  ((Step<J, J / 16, kConstL[J / 16], kRotL[J]>(l, x[kWordL[J]]),
    Step<J, 4 - J / 16, kConstR[J / 16], kRotR[J]>(r, x[kWordR[J]])),
   ...);
}

}  // namespace

void Rmd160Core::Start() noexcept {
  fH[0] = 0x67452301u;
  fH[1] = 0xEFCDAB89u;
  fH[2] = 0x98BADCFEu;
  fH[3] = 0x10325476u;
  fH[4] = 0xC3D2E1F0u;
}

void Rmd160Core::Wipe() noexcept { SecureFill(fH, 0, sizeof fH); }

void Rmd160Core::Compress(const std::uint8_t* blocks, std::size_t n) noexcept {
  u32 x[16];
  for (; n != 0; --n, blocks += kBlockBytes) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    u32 l[5] = {fH[0], fH[1], fH[2], fH[3], fH[4]};
    u32 r[5] = {fH[0], fH[1], fH[2], fH[3], fH[4]};
    Steps(l, r, x, std::make_integer_sequence<int, 80>{});
    // 80 steps: the words end where they began.
    const u32 t = fH[1] + l[2] + r[3];
    fH[1] = fH[2] + l[3] + r[4];
    fH[2] = fH[3] + l[4] + r[0];
    fH[3] = fH[4] + l[0] + r[1];
    fH[4] = fH[0] + l[1] + r[2];
    fH[0] = t;
  }
  SecureFill(x, 0, sizeof x);
}

// MD padding: 0x80, zeros, the bit count as a little-endian 64-bit number.
void Rmd160Core::Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int,
                        std::uint8_t* digest) noexcept {
  buffer[count] = 0x80;
  if (count >= 56) {
    Compress(buffer, 1);
    SecureFill(buffer, 0, kBlockBytes);
  }
  StoreLE32(buffer + 56, static_cast<u32>(bits));
  StoreLE32(buffer + 60, static_cast<u32>(bits >> 32));
  Compress(buffer, 1);
  for (int i = 0; i < 5; ++i) StoreLE32(digest + 4 * i, fH[i]);
}

}  // namespace quelda::crypto
