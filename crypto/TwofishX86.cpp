#include "crypto/TwofishX86.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and warn about it in their own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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

}  // namespace

QUELDA_AVX512 void DecryptAvx512(const std::uint32_t (*s)[256], const std::uint32_t* k, const std::uint8_t* in,
                                 std::uint8_t* out, std::size_t groups) noexcept {
  // Word w of block j sits at byte 16 * j + 4 * w.
  const __m512i stride = _mm512_setr_epi32(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240);
  for (; groups != 0; --groups, in += 16 * kLanes, out += 16 * kLanes) {
    __m512i r2 = _mm512_xor_si512(_mm512_i32gather_epi32(stride, in, 1), Set(k[4]));
    __m512i r3 = _mm512_xor_si512(_mm512_i32gather_epi32(stride, in + 4, 1), Set(k[5]));
    __m512i r0 = _mm512_xor_si512(_mm512_i32gather_epi32(stride, in + 8, 1), Set(k[6]));
    __m512i r1 = _mm512_xor_si512(_mm512_i32gather_epi32(stride, in + 12, 1), Set(k[7]));
#pragma GCC unroll 8
    for (int p = 7; p >= 0; --p) {
      const std::uint32_t* rk = k + 8 + 4 * p;
      __m512i t0 = G(s, r2), t1 = GRotated(s, r3);
      r0 = _mm512_xor_si512(_mm512_rol_epi32(r0, 1), _mm512_add_epi32(_mm512_add_epi32(t0, t1), Set(rk[2])));
      r1 = _mm512_ror_epi32(
          _mm512_xor_si512(r1, _mm512_add_epi32(_mm512_add_epi32(t0, _mm512_add_epi32(t1, t1)), Set(rk[3]))), 1);
      t0 = G(s, r0);
      t1 = GRotated(s, r1);
      r2 = _mm512_xor_si512(_mm512_rol_epi32(r2, 1), _mm512_add_epi32(_mm512_add_epi32(t0, t1), Set(rk[0])));
      r3 = _mm512_ror_epi32(
          _mm512_xor_si512(r3, _mm512_add_epi32(_mm512_add_epi32(t0, _mm512_add_epi32(t1, t1)), Set(rk[1]))), 1);
    }
    _mm512_i32scatter_epi32(out, stride, _mm512_xor_si512(r0, Set(k[0])), 1);
    _mm512_i32scatter_epi32(out + 4, stride, _mm512_xor_si512(r1, Set(k[1])), 1);
    _mm512_i32scatter_epi32(out + 8, stride, _mm512_xor_si512(r2, Set(k[2])), 1);
    _mm512_i32scatter_epi32(out + 12, stride, _mm512_xor_si512(r3, Set(k[3])), 1);
  }
}

}  // namespace quelda::crypto::twofishx86
