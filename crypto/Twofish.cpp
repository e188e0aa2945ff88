#include "crypto/Twofish.h"

#include <array>

#include "crypto/Cpu.h"
#include "crypto/TwofishX86.h"

namespace quelda::crypto {
namespace {

using Perm = std::array<std::uint8_t, 256>;
using Nibbles = std::array<std::uint8_t, 16>;

// The fixed permutations q0 and q1, built from their 4-bit t-tables
// (paper, section 4.3.5).
constexpr Perm MakeQ(const Nibbles& t0, const Nibbles& t1, const Nibbles& t2, const Nibbles& t3) {
  auto ror4 = [](unsigned v) { return ((v >> 1) | (v << 3)) & 15u; };
  Perm q{};
  for (unsigned x = 0; x < 256; ++x) {
    unsigned a = x >> 4, b = x & 15u;
    unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8u * a)) & 15u;
    a = t0[a1];
    b = t1[b1];
    unsigned a2 = a ^ b, b2 = (a ^ ror4(b) ^ (8u * a)) & 15u;
    a = t2[a2];
    b = t3[b2];
    q[x] = static_cast<std::uint8_t>((b << 4) | a);
  }
  return q;
}

constexpr Perm kQ0 = MakeQ({0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                           {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                           {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                           {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA});
constexpr Perm kQ1 = MakeQ({0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                           {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                           {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                           {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA});
constexpr const Perm* kQ[2] = {&kQ0, &kQ1};

// Which q each byte position passes at each level of h: kLevelQ[level][j].
// Level k-1 is applied first, level 0 last; the final q is folded into the
// MDS tables (kFinalQ).
constexpr std::uint8_t kLevelQ[4][4] = {
    {0, 0, 1, 1},  // level 0, key word 0 XORed after it
    {0, 1, 0, 1},  // level 1
    {1, 1, 0, 0},  // level 2 (192- and 256-bit keys)
    {1, 0, 0, 1},  // level 3 (256-bit keys)
};
constexpr std::uint8_t kFinalQ[4] = {1, 0, 1, 0};

// Byte j of x passed through the keyed q-chain of position j with the k
// list words L (word k-1 first, word 0 last), before the final q.
inline std::uint8_t Chain(unsigned j, std::uint8_t x, const std::uint32_t* list, unsigned k) noexcept {
  for (unsigned level = k; level-- > 0;)
    x = static_cast<std::uint8_t>((*kQ[kLevelQ[level][j]])[x] ^ (list[level] >> (8 * j)));
  return x;
}

// The MDS matrix over GF(2^8) modulo x^8+x^6+x^5+x^3+1, one table per
// column with the final q of its byte position applied first.
struct MdsTables {
  std::uint32_t t[4][256];
};

// x / x and x / x^2 in the field.
constexpr std::uint8_t L1(std::uint8_t x) {
  return static_cast<std::uint8_t>((x >> 1) ^ ((x & 1) ? 0xB4 : 0));
}
constexpr std::uint8_t L2(std::uint8_t x) {
  return static_cast<std::uint8_t>((x >> 2) ^ ((x & 2) ? 0xB4 : 0) ^ ((x & 1) ? 0x5A : 0));
}

MdsTables BuildMds() {
  MdsTables m{};
  for (unsigned x = 0; x < 256; ++x) {
    for (unsigned j = 0; j < 4; ++j) {
      const std::uint32_t y = (*kQ[kFinalQ[j]])[x];
      const auto yb = static_cast<std::uint8_t>(y);
      const std::uint32_t m5b = static_cast<std::uint8_t>(yb ^ L2(yb));
      const std::uint32_t mef = static_cast<std::uint8_t>(yb ^ L1(yb) ^ L2(yb));
      std::uint32_t col = 0;
      switch (j) {  // column bytes, lowest first
        case 0: col = y | (m5b << 8) | (mef << 16) | (mef << 24); break;
        case 1: col = mef | (mef << 8) | (m5b << 16) | (y << 24); break;
        case 2: col = m5b | (mef << 8) | (y << 16) | (mef << 24); break;
        default: col = m5b | (y << 8) | (mef << 16) | (m5b << 24); break;
      }
      m.t[j][x] = col;
    }
  }
  return m;
}

// Built once; the namespace-scope reference below builds it at program
// start-up, and the function-local static keeps it correct for any caller
// that runs before this unit's initialisation.
const MdsTables& Mds() {
  static const MdsTables tables = BuildMds();
  return tables;
}
[[maybe_unused]] const MdsTables& kMdsAtStartup = Mds();

// The paper's h function with k list words.
std::uint32_t H(std::uint32_t x, const std::uint32_t* list, unsigned k, const MdsTables& mds) noexcept {
  std::uint32_t r = 0;
  for (unsigned j = 0; j < 4; ++j) r ^= mds.t[j][Chain(j, static_cast<std::uint8_t>(x >> (8 * j)), list, k)];
  return r;
}

// One column of the RS code: the remainder of (Mo, Me) modulo the RS
// generator x^4 + (a+1/a)x^3 + a x^2 + (a+1/a)x + 1 over GF(2^8)/0x14D.
std::uint32_t ReedSolomon(std::uint32_t even, std::uint32_t odd) noexcept {
  auto step = [](std::uint32_t r) {
    const std::uint32_t b = r >> 24;
    const std::uint32_t g2 = ((b << 1) ^ ((b & 0x80) ? 0x4Du : 0u)) & 0xFFu;
    const std::uint32_t g3 = ((b >> 1) ^ ((b & 1) ? 0xA6u : 0u)) ^ g2;
    return (r << 8) ^ (g3 << 24) ^ (g2 << 16) ^ (g3 << 8) ^ b;
  };
  std::uint32_t r = odd;
  for (int i = 0; i < 4; ++i) r = step(r);
  r ^= even;
  for (int i = 0; i < 4; ++i) r = step(r);
  return r;
}

inline unsigned B0(std::uint32_t x) { return x & 0xFFu; }
inline unsigned B1(std::uint32_t x) { return (x >> 8) & 0xFFu; }
inline unsigned B2(std::uint32_t x) { return (x >> 16) & 0xFFu; }
inline unsigned B3(std::uint32_t x) { return x >> 24; }

}  // namespace

void TwofishCore::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  const MdsTables& mds = Mds();
  std::uint8_t padded[32] = {};
  std::memcpy(padded, key, std::min<std::size_t>(bytes, sizeof padded));
  const unsigned k = bytes <= 16 ? 2u : bytes <= 24 ? 3u : 4u;

  std::uint32_t me[4], mo[4];
  for (unsigned i = 0; i < k; ++i) {
    me[i] = LoadLE32(padded + 8 * i);
    mo[i] = LoadLE32(padded + 8 * i + 4);
    fSKey[k - 1 - i] = ReedSolomon(me[i], mo[i]);
  }
  for (unsigned i = k; i < 4; ++i) fSKey[i] = 0;

  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::uint32_t a = H(i * 0x02020202u, me, k, mds);
    const std::uint32_t b = RotL32(H(i * 0x02020202u + 0x01010101u, mo, k, mds), 8);
    fK[2 * i] = a + b;
    fK[2 * i + 1] = RotL32(a + 2 * b, 9);
  }

  for (unsigned j = 0; j < 4; ++j)
    for (unsigned x = 0; x < 256; ++x)
      fS[j][x] = mds.t[j][Chain(j, static_cast<std::uint8_t>(x), fSKey, k)];

  SecureFill(padded, 0, sizeof padded);
  SecureFill(me, 0, sizeof me);
  SecureFill(mo, 0, sizeof mo);
  fAvx512 = UseAvx512();
}

void TwofishCore::Wipe() noexcept {
  SecureFill(fS, 0xFF, sizeof fS);
  SecureFill(fSKey, 0xFF, sizeof fSKey);
  SecureFill(fK, 0xFF, sizeof fK);
  fAvx512 = false;
}

inline std::uint32_t TwofishCore::G(std::uint32_t x) const noexcept {
  return fS[0][B0(x)] ^ fS[1][B1(x)] ^ fS[2][B2(x)] ^ fS[3][B3(x)];
}

inline std::uint32_t TwofishCore::GRotated(std::uint32_t x) const noexcept {
  return fS[0][B3(x)] ^ fS[1][B0(x)] ^ fS[2][B1(x)] ^ fS[3][B2(x)];
}

// One block as its four little-endian words, in place.
[[gnu::always_inline]] inline void TwofishCore::EncryptWords(std::uint32_t (&w)[4]) const noexcept {
  std::uint32_t r0 = w[0] ^ fK[0];
  std::uint32_t r1 = w[1] ^ fK[1];
  std::uint32_t r2 = w[2] ^ fK[2];
  std::uint32_t r3 = w[3] ^ fK[3];
  // Two rounds per pass; the halves trade places instead of being swapped.
#pragma GCC unroll 8
  for (unsigned p = 0; p < 8; ++p) {
    const std::uint32_t* k = fK + 8 + 4 * p;
    std::uint32_t t0 = G(r0), t1 = GRotated(r1);
    r3 = RotL32(r3, 1) ^ (t0 + 2 * t1 + k[1]);
    r2 = RotR32(r2 ^ (t0 + t1 + k[0]), 1);
    t0 = G(r2);
    t1 = GRotated(r3);
    r1 = RotL32(r1, 1) ^ (t0 + 2 * t1 + k[3]);
    r0 = RotR32(r0 ^ (t0 + t1 + k[2]), 1);
  }
  w[0] = r2 ^ fK[4];
  w[1] = r3 ^ fK[5];
  w[2] = r0 ^ fK[6];
  w[3] = r1 ^ fK[7];
}

void TwofishCore::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = LoadLE32(in + 4 * i);
  EncryptWords(w);
  for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, w[i]);
}

// The chaining value stays in registers from one block to the next.
void TwofishCore::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                             std::uint8_t* chain) const noexcept {
  std::uint32_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = LoadLE32(chain + 4 * i);
  for (; n != 0; --n, in += 16, out += 16) {
    for (int i = 0; i < 4; ++i) w[i] ^= LoadLE32(in + 4 * i);
    EncryptWords(w);
    for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, w[i]);
  }
  for (int i = 0; i < 4; ++i) StoreLE32(chain + 4 * i, w[i]);
}

// N blocks side by side, each round applied to every lane in turn.
template <std::size_t N>
[[gnu::always_inline]] inline void TwofishCore::DecryptLanes(const std::uint8_t* in,
                                                             std::uint8_t* out) const noexcept {
  std::uint32_t r0[N], r1[N], r2[N], r3[N];
  for (std::size_t j = 0; j < N; ++j) {
    r2[j] = LoadLE32(in + 16 * j) ^ fK[4];
    r3[j] = LoadLE32(in + 16 * j + 4) ^ fK[5];
    r0[j] = LoadLE32(in + 16 * j + 8) ^ fK[6];
    r1[j] = LoadLE32(in + 16 * j + 12) ^ fK[7];
  }
#pragma GCC unroll 8
  for (int p = 7; p >= 0; --p) {
    const std::uint32_t* k = fK + 8 + 4 * p;
    for (std::size_t j = 0; j < N; ++j) {
      const std::uint32_t t0 = G(r2[j]), t1 = GRotated(r3[j]);
      r0[j] = RotL32(r0[j], 1) ^ (t0 + t1 + k[2]);
      r1[j] = RotR32(r1[j] ^ (t0 + 2 * t1 + k[3]), 1);
    }
    for (std::size_t j = 0; j < N; ++j) {
      const std::uint32_t t0 = G(r0[j]), t1 = GRotated(r1[j]);
      r2[j] = RotL32(r2[j], 1) ^ (t0 + t1 + k[0]);
      r3[j] = RotR32(r3[j] ^ (t0 + 2 * t1 + k[1]), 1);
    }
  }
  for (std::size_t j = 0; j < N; ++j) {
    StoreLE32(out + 16 * j, r0[j] ^ fK[0]);
    StoreLE32(out + 16 * j + 4, r1[j] ^ fK[1]);
    StoreLE32(out + 16 * j + 8, r2[j] ^ fK[2]);
    StoreLE32(out + 16 * j + 12, r3[j] ^ fK[3]);
  }
}

void TwofishCore::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DecryptLanes<1>(in, out);
}

void TwofishCore::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  if (fAvx512 && n >= twofishx86::kLanes) {
    const std::size_t groups = n / twofishx86::kLanes;
    twofishx86::DecryptAvx512(fS, fK, in, out, groups);
    in += kBlockBytes * twofishx86::kLanes * groups;
    out += kBlockBytes * twofishx86::kLanes * groups;
    n %= twofishx86::kLanes;
  }
  ForEachLaneGroup<4, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    DecryptLanes<N>(i, o);
  });
}

}  // namespace quelda::crypto
