#include "crypto/Misty1.h"

#include "crypto/Misty1SBoxes.h"

namespace quelda::crypto {
namespace {

// S7 and S9 of RFC 2994 (crypto/Misty1SBoxes.h, computed from their Boolean
// equations by scripts/gen_misty1_sboxes.py).
constexpr const auto& kS7 = kMisty1S7;
constexpr const auto& kS9 = kMisty1S9;

// FI folded into three tables. Its first half, S9 and S7 with the halves
// mixed, depends on x alone and splits into a look-up per half; the key
// enters in one XOR; the second S9 and the last mixing fold into one more.
// Entries of type T: 16-bit ones keep the many lanes of decryption in a
// small cache footprint, 32-bit ones spare one block's chain a widening
// after each look-up.
template <class T>
struct FiTables {
  T high[512];  // by the 9 high bits of x
  T low[128];   // by the 7 low bits of x
  T last[512];  // v ^ S9[v]
};

template <class T>
constexpr FiTables<T> MakeFiTables() {
  FiTables<T> t{};
  for (unsigned v = 0; v < 512; ++v) {
    t.high[v] = static_cast<T>(((kS9[v] & 0x7Fu) << 9) | kS9[v]);
    t.last[v] = static_cast<T>(v ^ kS9[v]);
  }
  for (unsigned v = 0; v < 128; ++v) t.low[v] = static_cast<T>(((kS7[v] ^ v) << 9) | v);
  return t;
}

template <class T>
constexpr FiTables<T> kFi = MakeFiTables<T>();

// FI: a 16-bit value through S9/S7 under a 16-bit key (7 high bits, 9 low):
//   d9 = S9[x >> 7] ^ d7;  d7 = S7[d7] ^ (d9 & 0x7F);  (d7, d9) ^= key halves;
//   result = d7 << 9 | (S9[d9] ^ d7).
template <class T = std::uint16_t>
inline std::uint32_t FI(std::uint32_t x, std::uint32_t k) noexcept {
  const std::uint32_t y = (kFi<T>.high[x >> 7] ^ kFi<T>.low[x & 0x7Fu]) ^ k;
  return y ^ kFi<T>.last[y & 0x1FFu] ^ (y >> 9);
}

}  // namespace

void Misty1Core::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  std::uint8_t k[16] = {};
  std::memcpy(k, key, std::min<std::size_t>(bytes, sizeof k));
  for (unsigned i = 0; i < 8; ++i) fK[i] = (std::uint32_t{k[2 * i]} << 8) | k[2 * i + 1];
  for (unsigned i = 0; i < 8; ++i) fKP[i] = FI(fK[i], fK[(i + 1) & 7]);
  SecureFill(k, 0, sizeof k);
}

void Misty1Core::Wipe() noexcept {
  SecureFill(fK, 0xFF, sizeof fK);
  SecureFill(fKP, 0xFF, sizeof fKP);
}

// (hi, lo) ^= FO(x, i), with x given as its halves (t0, t1): the encryption
// keeps a block as four halves, so no round packs or unpacks them.
template <class T>
inline void Misty1Core::FOInto(std::uint32_t t0, std::uint32_t t1, unsigned i, std::uint32_t& hi,
                               std::uint32_t& lo) const noexcept {
  t0 = FI<T>(t0 ^ fK[i], fKP[(i + 5) & 7]) ^ t1;
  t1 = FI<T>(t1 ^ fK[(i + 2) & 7], fKP[(i + 1) & 7]) ^ t0;
  t0 = FI<T>(t0 ^ fK[(i + 7) & 7], fKP[(i + 3) & 7]) ^ t1;
  hi ^= t1 ^ fK[(i + 4) & 7];
  lo ^= t0;
}

template <class T>
inline std::uint32_t Misty1Core::FO(std::uint32_t x, unsigned i) const noexcept {
  std::uint32_t hi = 0, lo = 0;
  FOInto<T>(x >> 16, x & 0xFFFFu, i, hi, lo);
  return (hi << 16) | lo;
}

// FL on a word's halves (hi, lo).
inline void Misty1Core::FL(std::uint32_t& hi, std::uint32_t& lo, unsigned j) const noexcept {
  const unsigned m = j / 2;
  if ((j & 1) == 0) {
    lo ^= hi & fK[m];
    hi ^= lo | fKP[(m + 6) & 7];
  } else {
    lo ^= hi & fKP[(m + 2) & 7];
    hi ^= lo | fK[(m + 4) & 7];
  }
}

inline std::uint32_t Misty1Core::FLInv(std::uint32_t x, unsigned j) const noexcept {
  std::uint32_t d0 = x >> 16;
  std::uint32_t d1 = x & 0xFFFFu;
  const unsigned m = j / 2;
  if ((j & 1) == 0) {
    d0 ^= d1 | fKP[(m + 6) & 7];
    d1 ^= d0 & fK[m];
  } else {
    d0 ^= d1 | fK[(m + 4) & 7];
    d1 ^= d0 & fKP[(m + 2) & 7];
  }
  return (d0 << 16) | d1;
}

// One block as its two little-endian words, in place. The four 16-bit
// halves ride in registers of their own, so no round packs or unpacks them.
[[gnu::always_inline]] inline void Misty1Core::EncryptWords(std::uint32_t& w0,
                                                           std::uint32_t& w1) const noexcept {
  std::uint32_t ah = w0 >> 16, al = w0 & 0xFFFFu;  // d0
  std::uint32_t bh = w1 >> 16, bl = w1 & 0xFFFFu;  // d1
#pragma GCC unroll 4
  for (unsigned i = 0; i < 8; i += 2) {
    FL(ah, al, i);
    FL(bh, bl, i + 1);
    FOInto<std::uint32_t>(ah, al, i, bh, bl);
    FOInto<std::uint32_t>(bh, bl, i + 1, ah, al);
  }
  FL(ah, al, 8);
  FL(bh, bl, 9);
  w0 = (bh << 16) | bl;
  w1 = (ah << 16) | al;
}

void Misty1Core::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t w0 = LoadLE32(in), w1 = LoadLE32(in + 4);
  EncryptWords(w0, w1);
  StoreLE32(out, w0);
  StoreLE32(out + 4, w1);
}

void Misty1Core::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                            std::uint8_t* chain) const noexcept {
  EncryptCbcWords64<false>(in, out, n, chain,
                           [this](std::uint32_t& w0, std::uint32_t& w1) { EncryptWords(w0, w1); });
}

// N blocks side by side, each step applied to every lane in turn.
template <std::size_t N>
[[gnu::always_inline]] inline void Misty1Core::DecryptLanes(const std::uint8_t* in,
                                                            std::uint8_t* out) const noexcept {
  std::uint32_t d0[N], d1[N];
  for (std::size_t j = 0; j < N; ++j) {
    d1[j] = LoadLE32(in + 8 * j);
    d0[j] = LoadLE32(in + 8 * j + 4);
    d0[j] = FLInv(d0[j], 8);
    d1[j] = FLInv(d1[j], 9);
  }
#pragma GCC unroll 4
  for (unsigned i = 8; i != 0;) {
    i -= 2;
    for (std::size_t j = 0; j < N; ++j) d0[j] ^= FO<std::uint16_t>(d1[j], i + 1);
    for (std::size_t j = 0; j < N; ++j) d1[j] ^= FO<std::uint16_t>(d0[j], i);
    for (std::size_t j = 0; j < N; ++j) {
      d0[j] = FLInv(d0[j], i);
      d1[j] = FLInv(d1[j], i + 1);
    }
  }
  for (std::size_t j = 0; j < N; ++j) {
    StoreLE32(out + 8 * j, d0[j]);
    StoreLE32(out + 8 * j + 4, d1[j]);
  }
}

void Misty1Core::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DecryptLanes<1>(in, out);
}

void Misty1Core::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  ForEachLaneGroup<8, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    DecryptLanes<N>(i, o);
  });
}

}  // namespace quelda::crypto
