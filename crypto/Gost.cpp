/*
 * Implements the GOST block core for the cipher framework. The S-boxes are folded at compile time
 * into two table sets: four 256-entry substitute-and-rotate tables for the scalar rounds, and
 * nibble permute tables for the AVX-512 VBMI routines in gostx86. SetKey loads the eight key words
 * and records whether VBMI is in force. EncryptCbc and DecryptBlocks read that flag to choose the
 * vector routine or the table rounds until the next key. The framework's batched CBC decryption
 * calls DecryptBlocks, which runs several blocks interleaved.
 */
#include "crypto/Gost.h"

#include <array>

#include "crypto/Cpu.h"
#include "crypto/GostX86.h"

namespace quelda::crypto {
namespace {

// S1 substitutes the least significant 4 bits of the word, S8 the most
// significant (id-GostR3411-94-TestParamSet).
constexpr std::uint8_t kSBox[8][16] = {
    {0x4, 0xA, 0x9, 0x2, 0xD, 0x8, 0x0, 0xE, 0x6, 0xB, 0x1, 0xC, 0x7, 0xF, 0x5, 0x3},
    {0xE, 0xB, 0x4, 0xC, 0x6, 0xD, 0xF, 0xA, 0x2, 0x3, 0x8, 0x1, 0x0, 0x7, 0x5, 0x9},
    {0x5, 0x8, 0x1, 0xD, 0xA, 0x3, 0x4, 0x2, 0xE, 0xF, 0xC, 0x7, 0x6, 0x0, 0x9, 0xB},
    {0x7, 0xD, 0xA, 0x1, 0x0, 0x8, 0x9, 0xF, 0xE, 0x4, 0x6, 0xC, 0xB, 0x2, 0x5, 0x3},
    {0x6, 0xC, 0x7, 0x1, 0x5, 0xF, 0xD, 0x8, 0x4, 0xA, 0x9, 0xE, 0x0, 0x3, 0xB, 0x2},
    {0x4, 0xB, 0xA, 0x0, 0x7, 0x2, 0x1, 0xD, 0x3, 0x6, 0x8, 0x5, 0x9, 0xC, 0xF, 0xE},
    {0xD, 0xB, 0x4, 0x1, 0x3, 0xF, 0x5, 0x9, 0x0, 0xA, 0xE, 0x7, 0x6, 0x8, 0x2, 0xC},
    {0x1, 0xF, 0xD, 0x0, 0x5, 0x7, 0xA, 0x4, 0x9, 0x2, 0x3, 0xE, 0x6, 0xB, 0x8, 0xC},
};

// T[j][b]: byte j of the word (S-boxes 2j+1 and 2j+2) substituted, put back
// in place and rotated left by 11, so that a round is four look-ups.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeRoundTables() {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned b = 0; b < 256; ++b) {
      // S-box 2j handles the low nibble of byte j and S-box 2j+1 the high nibble. For j = 0 and b
      // = 0x00 this gives s = 0xE4, and t[0][0] = RotL32(0xE4, 11) = 0x72000.
      const std::uint32_t s = (std::uint32_t{kSBox[2 * j + 1][b >> 4]} << 4) | kSBox[2 * j][b & 15];
      t[j][b] = RotL32(s << (8 * j), 11);
    }
  return t;
}

constexpr auto kT = MakeRoundTables();

constexpr gostx86::PermuteTables MakePermuteTables() {
  gostx86::PermuteTables t{};
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned v = 0; v < 16; ++v) {
      // The vector code indexes these bytes by 16 * j + nibble, so one 64-byte permute covers all
      // four bytes of a word. The high table's values are pre-shifted into the upper nibble, so
      // the two results combine with an OR.
      t.low[16 * j + v] = kSBox[2 * j][v];
      t.high[16 * j + v] = static_cast<std::uint8_t>(kSBox[2 * j + 1][v] << 4);
    }
  return t;
}

constexpr gostx86::PermuteTables kPermute = MakePermuteTables();

inline std::uint32_t F(std::uint32_t x) noexcept {
  // Each table puts its byte's output in that byte's own position before rotating, so the XOR of
  // the four equals the substituted whole word rotated by 11.
  return kT[3][x >> 24] ^ kT[2][(x >> 16) & 0xFF] ^ kT[1][(x >> 8) & 0xFF] ^ kT[0][x & 0xFF];
}

// Eight rounds with the key words in order K0..K7, alternating halves.
inline void Forward8(std::uint32_t& n1, std::uint32_t& n2, const std::uint32_t* k) noexcept {
  n2 ^= F(n1 + k[0]);
  n1 ^= F(n2 + k[1]);
  n2 ^= F(n1 + k[2]);
  n1 ^= F(n2 + k[3]);
  n2 ^= F(n1 + k[4]);
  n1 ^= F(n2 + k[5]);
  n2 ^= F(n1 + k[6]);
  n1 ^= F(n2 + k[7]);
}

// Eight rounds with the key words reversed, K7..K0.
inline void Backward8(std::uint32_t& n1, std::uint32_t& n2, const std::uint32_t* k) noexcept {
  n2 ^= F(n1 + k[7]);
  n1 ^= F(n2 + k[6]);
  n2 ^= F(n1 + k[5]);
  n1 ^= F(n2 + k[4]);
  n2 ^= F(n1 + k[3]);
  n1 ^= F(n2 + k[2]);
  n2 ^= F(n1 + k[1]);
  n1 ^= F(n2 + k[0]);
}

}  // namespace

void GostCore::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  std::uint8_t k[32] = {};
  // Bytes past 32 are ignored and short keys are zero-padded. An 8-bit key gives K0 = key[0] and
  // K1..K7 = 0.
  std::memcpy(k, key, std::min<std::size_t>(bytes, sizeof k));
  for (unsigned i = 0; i < 8; ++i) fK[i] = LoadLE32(k + 4 * i);
  SecureFill(k, 0, sizeof k);
  // The path is fixed here, so a later limit change does not affect this key.
  fVbmi = UseAvx512Vbmi();
}

void GostCore::Wipe() noexcept {
  SecureFill(fK, 0xFF, sizeof fK);
  // Cleared with the key, so a wiped core takes the scalar path if it is used before rekeying.
  fVbmi = false;
}

// One block as its two little-endian words, in place.
[[gnu::always_inline]] inline void GostCore::EncryptWords(std::uint32_t& w0,
                                                         std::uint32_t& w1) const noexcept {
  std::uint32_t n1 = w0;
  std::uint32_t n2 = w1;
  // 24 rounds with K0..K7, then 8 with K7..K0. The halves come out swapped.
  for (int r = 0; r < 3; ++r) Forward8(n1, n2, fK);
  Backward8(n1, n2, fK);
  w0 = n2;
  w1 = n1;
}

void GostCore::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t w0 = LoadLE32(in), w1 = LoadLE32(in + 4);
  EncryptWords(w0, w1);
  StoreLE32(out, w0);
  StoreLE32(out + 4, w1);
}

void GostCore::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                          std::uint8_t* chain) const noexcept {
  // Both paths leave the chain holding the last ciphertext block.
  if (fVbmi) return gostx86::EncryptCbcVbmi(kPermute, fK, in, out, n, chain);
  EncryptCbcWords64<false>(in, out, n, chain,
                           [this](std::uint32_t& w0, std::uint32_t& w1) { EncryptWords(w0, w1); });
}

// N blocks side by side: each round runs over every lane in turn, so the
// table look-ups of different blocks overlap.
template <std::size_t N>
[[gnu::always_inline]] inline void GostCore::DecryptLanes(const std::uint8_t* in,
                                                          std::uint8_t* out) const noexcept {
  std::uint32_t n1[N], n2[N];
  for (std::size_t j = 0; j < N; ++j) {
    n1[j] = LoadLE32(in + 8 * j);
    n2[j] = LoadLE32(in + 8 * j + 4);
  }
  // K0..K7 once, then K7..K0 three times.
#pragma GCC unroll 32
  for (int i = 0; i < 32; i += 2) {
    // Traced: i = 0 gives a = 0, b = 1; i = 8 gives a = 7, b = 6; i = 14 gives a = 1, b = 0. This
    // is the encryption key order reversed.
    const int a = i < 8 ? i : 7 - (i & 7);
    const int b = i < 8 ? i + 1 : 6 - (i & 7);
    for (std::size_t j = 0; j < N; ++j) n2[j] ^= F(n1[j] + fK[a]);
    for (std::size_t j = 0; j < N; ++j) n1[j] ^= F(n2[j] + fK[b]);
  }
  for (std::size_t j = 0; j < N; ++j) {
    // The halves are stored swapped, undoing the swap done at the end of encryption.
    StoreLE32(out + 8 * j, n2[j]);
    StoreLE32(out + 8 * j + 4, n1[j]);
  }
}

void GostCore::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DecryptLanes<1>(in, out);
}

void GostCore::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  // Only whole groups of kLanes blocks take the vector path. The remaining n % kLanes blocks fall
  // through to the scalar lanes below.
  if (fVbmi && n >= gostx86::kLanes) {
    const std::size_t groups = n / gostx86::kLanes;
    gostx86::DecryptVbmi(kPermute, fK, in, out, groups);
    in += kBlockBytes * gostx86::kLanes * groups;
    out += kBlockBytes * gostx86::kLanes * groups;
    n %= gostx86::kLanes;
  }
  // The blocks left over are done four at a time, then one at a time.
  ForEachLaneGroup<4, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    DecryptLanes<N>(i, o);
  });
}

}  // namespace quelda::crypto
