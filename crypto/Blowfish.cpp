#include "crypto/Blowfish.h"

namespace quelda::crypto {
namespace {

// Big-endian word load and store as one byte-swapped access.
inline std::uint32_t LoadBE(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}
inline void StoreBE(std::uint8_t* p, std::uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// F(x) = ((S1[a] + S2[b]) ^ S3[c]) + S4[d], a the most significant byte.
inline std::uint32_t F(const std::uint32_t (&s)[4][256], std::uint32_t x) noexcept {
  return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFFu]) ^ s[2][(x >> 8) & 0xFFu]) + s[3][x & 0xFFu];
}

}  // namespace

// One round pair of the published cipher: R ^= F(L) ^ Pa; L ^= F(R) ^ Pb
// (P-array indices here are 0-based: fP[0] is P1).
#define QUELDA_BF_ROUNDS(a, b)  \
  r ^= F(fS, l) ^ fP[a];        \
  l ^= F(fS, r) ^ fP[b];

// Inlined into every caller: the block operations run without a call.
[[gnu::always_inline]] inline void BlowfishCore::EncryptHalves(std::uint32_t& lRef, std::uint32_t& rRef) const noexcept {
  std::uint32_t l = lRef ^ fP[0];
  std::uint32_t r = rRef;
  QUELDA_BF_ROUNDS(1, 2)    // rounds 1, 2: P2, P3
  QUELDA_BF_ROUNDS(3, 4)
  QUELDA_BF_ROUNDS(5, 6)
  QUELDA_BF_ROUNDS(7, 8)
  QUELDA_BF_ROUNDS(9, 10)
  QUELDA_BF_ROUNDS(11, 12)
  QUELDA_BF_ROUNDS(13, 14)
  QUELDA_BF_ROUNDS(15, 16)  // rounds 15, 16: P16, P17
  r ^= fP[17];              // P18
  // The halves leave swapped: R first.
  lRef = r;
  rRef = l;
}

#undef QUELDA_BF_ROUNDS

void BlowfishCore::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  EncryptHalves(l, r);
  StoreBE(out, l);
  StoreBE(out + 4, r);
}

void BlowfishCore::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                              std::uint8_t* chain) const noexcept {
  EncryptCbcWords64<true>(in, out, n, chain,
                          [this](std::uint32_t& l, std::uint32_t& r) { EncryptHalves(l, r); });
}

// N blocks side by side, each round applied to every lane in turn, so the
// table look-ups of different blocks overlap.
template <std::size_t N>
[[gnu::always_inline]] inline void BlowfishCore::DecryptLanes(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t l[N], r[N];
  for (std::size_t j = 0; j < N; ++j) {
    l[j] = LoadBE(in + 8 * j) ^ fP[17];
    r[j] = LoadBE(in + 8 * j + 4);
  }
#pragma GCC unroll 8
  for (int i = 16; i > 0; i -= 2) {
    for (std::size_t j = 0; j < N; ++j) r[j] ^= F(fS, l[j]) ^ fP[i];
    for (std::size_t j = 0; j < N; ++j) l[j] ^= F(fS, r[j]) ^ fP[i - 1];
  }
  for (std::size_t j = 0; j < N; ++j) {
    StoreBE(out + 8 * j, r[j] ^ fP[0]);
    StoreBE(out + 8 * j + 4, l[j]);
  }
}

void BlowfishCore::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DecryptLanes<1>(in, out);
}

void BlowfishCore::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  ForEachLaneGroup<8, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    DecryptLanes<N>(i, o);
  });
}

void BlowfishCore::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  std::memcpy(fS, kBlowfishInitial.S, sizeof fS);
  std::memcpy(fP, kBlowfishInitial.P, sizeof fP);

  // The key bytes as one endless cyclic stream, four to a word, big-endian.
  std::size_t j = 0;
  for (std::uint32_t& p : fP) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      w = (w << 8) | key[j];
      if (++j == bytes) j = 0;
    }
    p ^= w;
  }

  // 521 encryptions of a running block, starting from zero, each one seeing
  // every entry replaced before it: 9 for the P-array, 4 x 128 for the S-boxes.
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptHalves(l, r);
    fP[i] = l;
    fP[i + 1] = r;
  }
  for (auto& box : fS) {
    for (int i = 0; i < 256; i += 2) {
      EncryptHalves(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void BlowfishCore::Wipe() noexcept {
  SecureFill(fS, 0xFF, sizeof fS);
  SecureFill(fP, 0xFF, sizeof fP);
}

}  // namespace quelda::crypto
