#include "crypto/GostX86.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and warn about it in their own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "crypto/CryptoBase.h"

#define QUELDA_VBMI [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

namespace quelda::crypto::gostx86 {
namespace {

struct Round {
  __m512i low, high;  // the permute tables
  __m512i nibbles;    // 0x0F in every byte
  __m512i position;   // 16 * j in byte j of every lane
};

QUELDA_VBMI inline Round Prepare(const PermuteTables& t) noexcept {
  return {_mm512_load_si512(t.low), _mm512_load_si512(t.high), _mm512_set1_epi32(0x0F0F0F0F),
          _mm512_set1_epi32(0x30201000)};
}

// y ^ F(x + k) in every lane: each nibble through its S-box, the word
// rotated left by 11. The two halves of each byte are looked up side by side
// and rotated apart, so the critical path is add, shift, index, permute,
// rotate, combine.
QUELDA_VBMI inline __m512i Step(const Round& r, __m512i x, __m512i y, __m512i k) noexcept {
  const __m512i v = _mm512_add_epi32(x, k);
  // (v & nibbles) | position, for the low and the high nibble of each byte
  const __m512i lowIndex = _mm512_ternarylogic_epi32(v, r.nibbles, r.position, 0xEA);
  const __m512i highIndex = _mm512_ternarylogic_epi32(_mm512_srli_epi32(v, 4), r.nibbles, r.position, 0xEA);
  const __m512i low = _mm512_rol_epi32(_mm512_permutexvar_epi8(lowIndex, r.low), 11);
  const __m512i high = _mm512_rol_epi32(_mm512_permutexvar_epi8(highIndex, r.high), 11);
  return _mm512_ternarylogic_epi32(y, low, high, 0x1E);  // y ^ (low | high)
}

QUELDA_VBMI inline __m512i Word(const std::uint8_t* p) noexcept {
  return _mm512_set1_epi32(static_cast<int>(LoadLE32(p)));
}

QUELDA_VBMI inline std::uint32_t Lane0(__m512i v) noexcept {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(v)));
}

// W groups of sixteen blocks side by side.
template <int W>
QUELDA_VBMI inline void DecryptGroups(const Round& r, const __m512i* key, const std::uint8_t* in,
                                      std::uint8_t* out) noexcept {
  // Lane j of the first half takes word 0 of block j, of the second word 1.
  const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i zipLow = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i zipHigh = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  __m512i n1[W], n2[W];
#pragma GCC unroll 4
  for (int g = 0; g < W; ++g) {
    const __m512i a = _mm512_loadu_si512(in + 128 * g);
    const __m512i b = _mm512_loadu_si512(in + 128 * g + 64);
    n1[g] = _mm512_permutex2var_epi32(a, evens, b);
    n2[g] = _mm512_permutex2var_epi32(a, odds, b);
  }
  // K0..K7 once, then K7..K0 three times.
#pragma GCC unroll 32
  for (int i = 0; i < 32; i += 2) {
    const int a = i < 8 ? i : 7 - (i & 7);
    const int b = i < 8 ? i + 1 : 6 - (i & 7);
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) n2[g] = Step(r, n1[g], n2[g], key[a]);
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) n1[g] = Step(r, n2[g], n1[g], key[b]);
  }
#pragma GCC unroll 4
  for (int g = 0; g < W; ++g) {
    _mm512_storeu_si512(out + 128 * g, _mm512_permutex2var_epi32(n2[g], zipLow, n1[g]));
    _mm512_storeu_si512(out + 128 * g + 64, _mm512_permutex2var_epi32(n2[g], zipHigh, n1[g]));
  }
}

}  // namespace

QUELDA_VBMI void EncryptCbcVbmi(const PermuteTables& t, const std::uint32_t* k, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t n, std::uint8_t* chain) noexcept {
  const Round r = Prepare(t);
  __m512i key[8];
  for (int i = 0; i < 8; ++i) key[i] = _mm512_set1_epi32(static_cast<int>(k[i]));
  __m512i c0 = Word(chain), c1 = Word(chain + 4);
  for (; n != 0; --n, in += 8, out += 8) {
    __m512i n1 = _mm512_xor_si512(c0, Word(in));
    __m512i n2 = _mm512_xor_si512(c1, Word(in + 4));
    for (int round = 0; round < 3; ++round)
#pragma GCC unroll 8
      for (int i = 0; i < 8; i += 2) {
        n2 = Step(r, n1, n2, key[i]);
        n1 = Step(r, n2, n1, key[i + 1]);
      }
#pragma GCC unroll 8
    for (int i = 7; i > 0; i -= 2) {
      n2 = Step(r, n1, n2, key[i]);
      n1 = Step(r, n2, n1, key[i - 1]);
    }
    c0 = n2;
    c1 = n1;
    StoreLE32(out, Lane0(c0));
    StoreLE32(out + 4, Lane0(c1));
  }
  StoreLE32(chain, Lane0(c0));
  StoreLE32(chain + 4, Lane0(c1));
}

QUELDA_VBMI void DecryptVbmi(const PermuteTables& t, const std::uint32_t* k, const std::uint8_t* in,
                             std::uint8_t* out, std::size_t groups) noexcept {
  const Round r = Prepare(t);
  __m512i key[8];
  for (int i = 0; i < 8; ++i) key[i] = _mm512_set1_epi32(static_cast<int>(k[i]));
  for (; groups >= 2; groups -= 2, in += 8 * 2 * kLanes, out += 8 * 2 * kLanes) DecryptGroups<2>(r, key, in, out);
  if (groups != 0) DecryptGroups<1>(r, key, in, out);
}

}  // namespace quelda::crypto::gostx86

#pragma GCC diagnostic pop
