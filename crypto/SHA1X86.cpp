#include "crypto/SHA1X86.h"

#include <immintrin.h>

namespace quelda::crypto::sha1x86 {

// Four steps per SHA1RNDS4; the working words a, b, c, d ride in one register
// (a in the top lane) and e enters through SHA1NEXTE, which adds the rotated
// a of four steps back to the next four schedule words. The schedule comes
// four words at a time: W[g] = SHA1MSG2(SHA1MSG1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]).
[[gnu::target("sha,sse4.1")]] void Compress(std::uint32_t* h, const std::uint8_t* blocks,
                                            std::size_t n) noexcept {
  // Reverses the 16 bytes: big-endian words, the first word in the top lane.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; n != 0; --n, blocks += 64) {
    const __m128i abcdIn = abcd, eIn = e;
    __m128i w[4];
    __m128i prev = abcd;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      __m128i& wg = w[g & 3];
      if (g < 4) {
        wg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), reverse);
      } else {
        wg = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(wg, w[(g + 1) & 3]), w[(g + 2) & 3]),
                                w[(g + 3) & 3]);
      }
      const __m128i ew = g == 0 ? _mm_add_epi32(e, wg) : _mm_sha1nexte_epu32(prev, wg);
      prev = abcd;
      switch (g / 5) {  // the round function and constant of steps 20 * (g / 5) on
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, ew, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, ew, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, ew, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, ew, 3); break;
      }
    }
    e = _mm_sha1nexte_epu32(prev, eIn);
    abcd = _mm_add_epi32(abcd, abcdIn);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace quelda::crypto::sha1x86
