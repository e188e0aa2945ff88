#include "crypto/TwofishX86.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and warn about it in their own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define QUELDA_AVX512 [[gnu::target("avx512f")]]

namespace quelda::crypto::twofishx86 {
namespace {

QUELDA_AVX512 inline __m512i Byte(__m512i x, int i) noexcept {
  return _mm512_and_si512(_mm512_srli_epi32(x, static_cast<unsigned>(8 * i)), _mm512_set1_epi32(0xFF));
}

QUELDA_AVX512 inline __m512i Look(const std::uint32_t* table, __m512i index) noexcept {
  return _mm512_i32gather_epi32(index, table, 4);
}

// g(x), and g of x rotated left by 8.
QUELDA_AVX512 inline __m512i G(const std::uint32_t (*s)[256], __m512i x) noexcept {
  return _mm512_xor_si512(_mm512_xor_si512(Look(s[0], Byte(x, 0)), Look(s[1], Byte(x, 1))),
                          _mm512_xor_si512(Look(s[2], Byte(x, 2)), Look(s[3], _mm512_srli_epi32(x, 24))));
}
QUELDA_AVX512 inline __m512i GRotated(const std::uint32_t (*s)[256], __m512i x) noexcept {
  return _mm512_xor_si512(_mm512_xor_si512(Look(s[0], _mm512_srli_epi32(x, 24)), Look(s[1], Byte(x, 0))),
                          _mm512_xor_si512(Look(s[2], Byte(x, 1)), Look(s[3], Byte(x, 2))));
}

QUELDA_AVX512 inline __m512i Set(std::uint32_t k) noexcept { return _mm512_set1_epi32(static_cast<int>(k)); }

// One round undone: a and b through g, the results taken out of c and d.
QUELDA_AVX512 inline void InverseRound(const std::uint32_t (*s)[256], __m512i a, __m512i b, __m512i& c, __m512i& d,
                                       std::uint32_t k0, std::uint32_t k1) noexcept {
  const __m512i t0 = G(s, a), t1 = GRotated(s, b);
  c = _mm512_xor_si512(_mm512_rol_epi32(c, 1), _mm512_add_epi32(_mm512_add_epi32(t0, t1), Set(k0)));
  d = _mm512_ror_epi32(_mm512_xor_si512(d, _mm512_add_epi32(_mm512_add_epi32(t0, _mm512_add_epi32(t1, t1)), Set(k1))), 1);
}

// W groups of sixteen blocks side by side, so one group's gathers run while
// another's wait.
template <int W>
QUELDA_AVX512 inline void DecryptGroups(const std::uint32_t (*s)[256], const std::uint32_t* k, const std::uint8_t* in,
                                        std::uint8_t* out) noexcept {
  // Word w of block j sits at byte 16 * j + 4 * w.
  const __m512i stride = _mm512_setr_epi32(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240);
  __m512i r0[W], r1[W], r2[W], r3[W];
#pragma GCC unroll 4
  for (int g = 0; g < W; ++g) {
    const std::uint8_t* at = in + 16 * kLanes * g;
    r2[g] = _mm512_xor_si512(_mm512_i32gather_epi32(stride, at, 1), Set(k[4]));
    r3[g] = _mm512_xor_si512(_mm512_i32gather_epi32(stride, at + 4, 1), Set(k[5]));
    r0[g] = _mm512_xor_si512(_mm512_i32gather_epi32(stride, at + 8, 1), Set(k[6]));
    r1[g] = _mm512_xor_si512(_mm512_i32gather_epi32(stride, at + 12, 1), Set(k[7]));
  }
#pragma GCC unroll 8
  for (int p = 7; p >= 0; --p) {
    const std::uint32_t* rk = k + 8 + 4 * p;
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) InverseRound(s, r2[g], r3[g], r0[g], r1[g], rk[2], rk[3]);
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) InverseRound(s, r0[g], r1[g], r2[g], r3[g], rk[0], rk[1]);
  }
#pragma GCC unroll 4
  for (int g = 0; g < W; ++g) {
    std::uint8_t* at = out + 16 * kLanes * g;
    _mm512_i32scatter_epi32(at, stride, _mm512_xor_si512(r0[g], Set(k[0])), 1);
    _mm512_i32scatter_epi32(at + 4, stride, _mm512_xor_si512(r1[g], Set(k[1])), 1);
    _mm512_i32scatter_epi32(at + 8, stride, _mm512_xor_si512(r2[g], Set(k[2])), 1);
    _mm512_i32scatter_epi32(at + 12, stride, _mm512_xor_si512(r3[g], Set(k[3])), 1);
  }
}

}  // namespace

QUELDA_AVX512 void DecryptAvx512(const std::uint32_t (*s)[256], const std::uint32_t* k, const std::uint8_t* in,
                                 std::uint8_t* out, std::size_t groups) noexcept {
  constexpr int kW = 2;  // more spills registers and runs slower
  for (; groups >= kW; groups -= kW, in += 16 * kLanes * kW, out += 16 * kLanes * kW) DecryptGroups<kW>(s, k, in, out);
  for (; groups != 0; --groups, in += 16 * kLanes, out += 16 * kLanes) DecryptGroups<1>(s, k, in, out);
}

}  // namespace quelda::crypto::twofishx86
