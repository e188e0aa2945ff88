/*
 * Runs IDEA on groups of sixteen 8-byte blocks with AVX2, using the subkey layout of the portable
 * code. Each group's 128 bytes are loaded into four registers and byte-swapped from big-endian.
 * Scatter transposes them so that register j holds word j of every block. After eight rounds and
 * the output step, Gather transposes back and the bytes are swapped again before storing.
 */
#include "crypto/IDEAX86.h"

#include <immintrin.h>

// Only functions marked with this are compiled for AVX2, so they may run only after the caller has
// checked that the CPU supports it.
#define QUELDA_AVX2 [[gnu::target("avx2")]]

namespace quelda::crypto::ideax86 {
namespace {

// Multiplication modulo 65537 with 0 standing for 65536, in every lane: the
// low half of the product minus the high half, plus one on a borrow; when
// either factor is 0 the product is 1 - a - b.
QUELDA_AVX2 inline __m256i Mul(__m256i a, __m256i b) noexcept {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_mullo_epi16(a, b);
  const __m256i hi = _mm256_mulhi_epu16(a, b);
  // max_epu16(lo, hi) equals lo exactly when lo >= hi, giving all-ones (-1) in that lane. Adding
  // one then contributes 0 without a borrow and 1 with one. Example a = 2, b = 32768: lo is 0 and
  // hi is 1, so there is a borrow and r = 0 - 1 + 1 = 0, the word for 65536.
  const __m256i noBorrow = _mm256_cmpeq_epi16(_mm256_max_epu16(lo, hi), lo);  // lo >= hi
  const __m256i r = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), _mm256_add_epi16(one, noBorrow));
  const __m256i anyZero = _mm256_or_si256(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero));
  // A zero factor stands for 65536, so the plain product is wrong and 1 - a - b is used instead.
  // blendv picks it per lane, because the compare masks are all-ones in both bytes of each word.
  const __m256i special = _mm256_sub_epi16(_mm256_sub_epi16(one, a), b);
  return _mm256_blendv_epi8(r, special, anyZero);
}

QUELDA_AVX2 inline __m256i Key(const std::uint16_t* k, int i) noexcept {
  return _mm256_set1_epi16(static_cast<short>(k[i]));
}

// Big-endian 16-bit words to lane values and back.
QUELDA_AVX2 inline __m256i SwapBytes(__m256i v) noexcept {
  const __m256i m = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                     6, 9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(v, m);
}

// Four registers of four blocks each to one register per word position (the
// block order inside a register is a fixed permutation that Gather undoes).
QUELDA_AVX2 inline void Scatter(__m256i (&r)[4], __m256i (&x)[4]) noexcept {
  // The unpacks work inside each 128-bit half, so the transpose happens per half, which is why the
  // block order within x is permuted.
  const __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1), u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3), u3 = _mm256_unpackhi_epi32(t2, t3);
  x[0] = _mm256_unpacklo_epi64(u0, u2);
  x[1] = _mm256_unpackhi_epi64(u0, u2);
  x[2] = _mm256_unpacklo_epi64(u1, u3);
  x[3] = _mm256_unpackhi_epi64(u1, u3);
}

QUELDA_AVX2 inline void Gather(__m256i (&x)[4], __m256i (&r)[4]) noexcept {
  const __m256i u0 = _mm256_shuffle_epi32(_mm256_unpacklo_epi64(x[0], x[1]), 0xD8);
  const __m256i u2 = _mm256_shuffle_epi32(_mm256_unpackhi_epi64(x[0], x[1]), 0xD8);
  const __m256i u1 = _mm256_shuffle_epi32(_mm256_unpacklo_epi64(x[2], x[3]), 0xD8);
  const __m256i u3 = _mm256_shuffle_epi32(_mm256_unpackhi_epi64(x[2], x[3]), 0xD8);
  // Even words to the low half, odd words to the high half.
  const __m256i m = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                     13, 2, 3, 6, 7, 10, 11, 14, 15);
  const __m256i t0 = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(u0, u1), m);
  const __m256i t1 = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(u0, u1), m);
  const __m256i t2 = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(u2, u3), m);
  const __m256i t3 = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(u2, u3), m);
  r[0] = _mm256_unpacklo_epi64(t0, t1);
  r[1] = _mm256_unpackhi_epi64(t0, t1);
  r[2] = _mm256_unpacklo_epi64(t2, t3);
  r[3] = _mm256_unpackhi_epi64(t2, t3);
}

}  // namespace

QUELDA_AVX2 void TransformAvx2(const std::uint16_t* key, const std::uint8_t* in, std::uint8_t* out,
                               std::size_t groups) noexcept {
  for (; groups != 0; --groups, in += 8 * kLanes, out += 8 * kLanes) {
    __m256i r[4], x[4];
    for (int i = 0; i < 4; ++i)
      r[i] = SwapBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i)));
    Scatter(r, x);
    const std::uint16_t* k = key;
#pragma GCC unroll 8
    for (int round = 0; round < 8; ++round, k += 6) {
      x[0] = Mul(x[0], Key(k, 0));
      // 16-bit lane additions wrap modulo 65536, matching the masks in the scalar Round.
      x[1] = _mm256_add_epi16(x[1], Key(k, 1));
      x[2] = _mm256_add_epi16(x[2], Key(k, 2));
      x[3] = Mul(x[3], Key(k, 3));
      __m256i t0 = Mul(_mm256_xor_si256(x[0], x[2]), Key(k, 4));
      const __m256i t1 = Mul(_mm256_add_epi16(_mm256_xor_si256(x[1], x[3]), t0), Key(k, 5));
      t0 = _mm256_add_epi16(t0, t1);
      x[0] = _mm256_xor_si256(x[0], t1);
      x[3] = _mm256_xor_si256(x[3], t0);
      const __m256i t = _mm256_xor_si256(x[1], t0);
      x[1] = _mm256_xor_si256(x[2], t1);
      x[2] = t;
    }
    // x[2] comes before x[1] to undo the exchange made by the last round, as in the scalar output
    // step.
    __m256i y[4] = {Mul(x[0], Key(k, 0)), _mm256_add_epi16(x[2], Key(k, 1)), _mm256_add_epi16(x[1], Key(k, 2)),
                    Mul(x[3], Key(k, 3))};
    Gather(y, r);
    // The whole group is loaded before anything is stored, so in and out may point to the same
    // buffer.
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), SwapBytes(r[i]));
  }
}

}  // namespace quelda::crypto::ideax86
