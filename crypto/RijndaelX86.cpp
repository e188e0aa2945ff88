/*
 * Runs AES on x86 AES instructions for single blocks, CBC encryption and CBC decryption, using
 * round keys the caller has already expanded into 16-byte rows. Each public function turns the
 * round count into a template instance through QUELDA_WITH_ROUNDS; that instance loads the round
 * keys into registers once, then works through the blocks. CBC encryption is serial, since each
 * block waits on the one before. CBC decryption is not, so it keeps 8 blocks in flight on AES-NI,
 * 16 on ymm and 32 on zmm registers, and the wide paths pass leftover blocks to the AES-NI one.
 * The CBC routines leave the last ciphertext block in chain.
 */
#include "crypto/RijndaelX86.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and warn about it in their own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

// Every function here carries its own target attribute, so the file builds
// without extra compiler flags and the rest of the program runs on any x86-64.
#define QUELDA_AESNI [[gnu::target("aes,sse4.1")]]
// A function under these attributes may use the named instructions, so it may only run on a CPU
// that has them; picking a supported path is left to the caller.
#define QUELDA_VAES256 [[gnu::target("aes,vaes,avx2")]]
#define QUELDA_VAES512 [[gnu::target("aes,vaes,avx512f")]]

namespace quelda::crypto::aesx86 {
namespace {

QUELDA_AESNI inline __m128i Load(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QUELDA_AESNI inline void Store(std::uint8_t* p, __m128i v) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Aligned load: each row must start on a 16-byte boundary, and only the first 16 of its 32 bytes
// are read.
QUELDA_AESNI inline __m128i Key(Rows rows, int r) noexcept {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(rows[r]));
}

// Runs F<NR>(args...) for the round count 10, 12 or 14.
#define QUELDA_WITH_ROUNDS(rounds, F, ...) \
  switch (rounds) {                        \
    case 10: F<10>(__VA_ARGS__); break;    \
    case 12: F<12>(__VA_ARGS__); break;    \
    default: F<14>(__VA_ARGS__); break;    \
  }

template <int NR>
QUELDA_AESNI inline __m128i EncryptOne(const __m128i (&k)[NR + 1], __m128i x) noexcept {
  x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 16
  // For NR = 10, rounds 1 to 9 use AESENC with MixColumns, and round 10 uses AESENCLAST without
  // it.
  for (int r = 1; r < NR; ++r) x = _mm_aesenc_si128(x, k[r]);
  return _mm_aesenclast_si128(x, k[NR]);
}

template <int NR>
QUELDA_AESNI inline __m128i DecryptOne(const __m128i (&k)[NR + 1], __m128i x) noexcept {
  // Walks the keys from k[NR] down to k[0]. AESDEC is an equivalent-inverse-cipher round, so these
  // rows must come from that schedule.
  x = _mm_xor_si128(x, k[NR]);
#pragma GCC unroll 16
  for (int r = NR - 1; r > 0; --r) x = _mm_aesdec_si128(x, k[r]);
  return _mm_aesdeclast_si128(x, k[0]);
}

template <int NR>
QUELDA_AESNI inline void LoadKeys(Rows rows, __m128i (&k)[NR + 1]) noexcept {
#pragma GCC unroll 16
  for (int r = 0; r <= NR; ++r) k[r] = Key(rows, r);
}

template <int NR>
QUELDA_AESNI void EncryptCbcT(Rows ek, const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                              std::uint8_t* chain) noexcept {
  // The code below reads the first block unconditionally, so zero blocks must stop here, leaving
  // chain as it was.
  if (n == 0) return;
  __m128i k[NR + 1];
  LoadKeys<NR>(ek, k);
  // The last round of one block also starts the next: its AddRoundKey takes
  // the next plaintext and round key 0 along, since
  // AESENCLAST(x, k[NR] ^ m) = c ^ m. Only the rounds stay on the chain.
  const __m128i last = k[NR];
  __m128i x = _mm_xor_si128(_mm_xor_si128(Load(in), k[0]), Load(chain));
  for (;;) {
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) x = _mm_aesenc_si128(x, k[r]);
    if (--n == 0) break;
    // AESENCLAST ends by XORing its key, so k[NR] ^ m leaves c ^ m in x, which is already the next
    // block's state after its chain XOR and round 0; x ^ m gives back c to store. The next
    // plaintext is loaded before this block is stored, which keeps in == out working.
    const __m128i m = _mm_xor_si128(Load(in + 16), k[0]);
    x = _mm_aesenclast_si128(x, _mm_xor_si128(last, m));
    Store(out, _mm_xor_si128(x, m));
    in += 16;
    out += 16;
  }
  // Last block: the plain final round gives its ciphertext, which also becomes the new chain.
  const __m128i c = _mm_aesenclast_si128(x, last);
  Store(out, c);
  Store(chain, c);
}

template <int NR>
QUELDA_AESNI void DecryptCbcT(Rows dk, const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                              std::uint8_t* chain) noexcept {
  constexpr int W = 8;
  __m128i k[NR + 1];
  LoadKeys<NR>(dk, k);
  __m128i prev = Load(chain);
  for (; n >= W; n -= W, in += 16 * W, out += 16 * W) {
    __m128i c[W], x[W];
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
      // All eight ciphertexts are held in c before any plaintext is written, so with in == out the
      // XOR below still sees the original ciphertext.
      c[i] = Load(in + 16 * i);
      x[i] = _mm_xor_si128(c[i], k[NR]);
    }
#pragma GCC unroll 16
    for (int r = NR - 1; r > 0; --r)
#pragma GCC unroll 8
      for (int i = 0; i < W; ++i) x[i] = _mm_aesdec_si128(x[i], k[r]);
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
      x[i] = _mm_aesdeclast_si128(x[i], k[0]);
      // Plaintext i is the decrypted block XOR the ciphertext before it: prev for i = 0, otherwise
      // c[i - 1].
      Store(out + 16 * i, _mm_xor_si128(x[i], i == 0 ? prev : c[i - 1]));
    }
    prev = c[W - 1];
  }
  // Fewer than 8 blocks are left; each ciphertext is again loaded before its plaintext overwrites
  // it.
  for (; n != 0; --n, in += 16, out += 16) {
    const __m128i c = Load(in);
    Store(out, _mm_xor_si128(DecryptOne<NR>(k, c), prev));
    prev = c;
  }
  Store(chain, prev);
}

template <int NR>
QUELDA_VAES256 void DecryptCbcVaes256T(Rows dk, const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t n, std::uint8_t* chain) noexcept {
  constexpr int W = 8;  // ymm registers of two blocks each
  __m256i k[NR + 1];
#pragma GCC unroll 16
  // Each round key is copied into both 128-bit lanes, because VAES runs a separate round per lane.
  for (int r = 0; r <= NR; ++r)
    k[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(dk[r])));
  // The block before the current pair sits in the high half of last.
  __m256i last = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)));
  for (; n >= 2 * W; n -= 2 * W, in += 32 * W, out += 32 * W) {
    __m256i c[W], x[W];
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
      c[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i));
      x[i] = _mm256_xor_si256(c[i], k[NR]);
    }
#pragma GCC unroll 16
    for (int r = NR - 1; r > 0; --r)
#pragma GCC unroll 8
      for (int i = 0; i < W; ++i) x[i] = _mm256_aesdec_epi128(x[i], k[r]);
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
      x[i] = _mm256_aesdeclast_epi128(x[i], k[0]);
      // Selector 0x21 joins the high half of the first operand with the low half of c[i]. With
      // c[i] holding blocks 2i and 2i + 1, that gives blocks 2i - 1 and 2i, their predecessors.
      const __m256i before = _mm256_permute2x128_si256(i == 0 ? last : c[i - 1], c[i], 0x21);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), _mm256_xor_si256(x[i], before));
    }
    last = c[W - 1];
  }
  // This is the final ciphertext consumed, or chain itself if no batch of 16 ran.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm256_extracti128_si256(last, 1));
  if (n != 0) DecryptCbcT<NR>(dk, in, out, n, chain);
}

template <int NR>
QUELDA_VAES512 void DecryptCbcVaes512T(Rows dk, const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t n, std::uint8_t* chain) noexcept {
  constexpr int W = 8;  // zmm registers of four blocks each
  __m512i k[NR + 1];
#pragma GCC unroll 16
  for (int r = 0; r <= NR; ++r)
    k[r] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(dk[r])));
  // The block before the current four sits in the top quarter of last.
  __m512i last = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)));
  for (; n >= 4 * W; n -= 4 * W, in += 64 * W, out += 64 * W) {
    __m512i c[W], x[W];
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
      c[i] = _mm512_loadu_si512(in + 64 * i);
      x[i] = _mm512_xor_si512(c[i], k[NR]);
    }
#pragma GCC unroll 16
    for (int r = NR - 1; r > 0; --r)
#pragma GCC unroll 8
      for (int i = 0; i < W; ++i) x[i] = _mm512_aesdec_epi128(x[i], k[r]);
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
      x[i] = _mm512_aesdeclast_epi128(x[i], k[0]);
      // Quarters 3 of the previous register and 0..2 of this one.
      const __m512i before = _mm512_alignr_epi64(c[i], i == 0 ? last : c[i - 1], 6);
      _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(x[i], before));
    }
    last = c[W - 1];
  }
  // Quarter 3 is the final ciphertext consumed, or chain when no pass ran, since chain was
  // broadcast to all four quarters.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm512_extracti32x4_epi32(last, 3));
  // Up to 31 blocks remain; the AES-NI path takes them in batches of 8, then one by one.
  if (n != 0) DecryptCbcT<NR>(dk, in, out, n, chain);
}

template <int NR>
QUELDA_AESNI void EncryptBlockT(Rows ek, const std::uint8_t* in, std::uint8_t* out) noexcept {
  __m128i k[NR + 1];
  LoadKeys<NR>(ek, k);
  Store(out, EncryptOne<NR>(k, Load(in)));
}

template <int NR>
QUELDA_AESNI void DecryptBlockT(Rows dk, const std::uint8_t* in, std::uint8_t* out) noexcept {
  __m128i k[NR + 1];
  LoadKeys<NR>(dk, k);
  Store(out, DecryptOne<NR>(k, Load(in)));
}

}  // namespace

// Any round count other than 10 or 12 runs 14 rounds.
void EncryptBlock(Rows ek, int rounds, const std::uint8_t* in, std::uint8_t* out) noexcept {
  QUELDA_WITH_ROUNDS(rounds, EncryptBlockT, ek, in, out)
}

void DecryptBlock(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out) noexcept {
  QUELDA_WITH_ROUNDS(rounds, DecryptBlockT, dk, in, out)
}

void EncryptCbc(Rows ek, int rounds, const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                std::uint8_t* chain) noexcept {
  QUELDA_WITH_ROUNDS(rounds, EncryptCbcT, ek, in, out, n, chain)
}

void DecryptCbc(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                std::uint8_t* chain) noexcept {
  QUELDA_WITH_ROUNDS(rounds, DecryptCbcT, dk, in, out, n, chain)
}

void DecryptCbcVaes256(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t n, std::uint8_t* chain) noexcept {
  QUELDA_WITH_ROUNDS(rounds, DecryptCbcVaes256T, dk, in, out, n, chain)
}

void DecryptCbcVaes512(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t n, std::uint8_t* chain) noexcept {
  QUELDA_WITH_ROUNDS(rounds, DecryptCbcVaes512T, dk, in, out, n, chain)
}

}  // namespace quelda::crypto::aesx86
