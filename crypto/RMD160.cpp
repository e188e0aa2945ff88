#include "crypto/RMD160.h"

namespace quelda::crypto {
namespace {

using u32 = std::uint32_t;

inline u32 F(u32 x, u32 y, u32 z) noexcept { return x ^ y ^ z; }
inline u32 G(u32 x, u32 y, u32 z) noexcept { return (x & y) | (~x & z); }
inline u32 H(u32 x, u32 y, u32 z) noexcept { return (x | ~y) ^ z; }
inline u32 I(u32 x, u32 y, u32 z) noexcept { return (x & z) | (y & ~z); }
inline u32 J(u32 x, u32 y, u32 z) noexcept { return x ^ (y | ~z); }

// One step: a = rol(a + f(b, c, d) + x + k, s) + e; c = rol(c, 10).
// Left line: FF..JJ with k = 0, 5A827999, 6ED9EBA1, 8F1BBCDC, A953FD4E.
template <unsigned S>
inline void FF(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + F(b, c, d) + x, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void GG(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + G(b, c, d) + x + 0x5A827999u, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void HH(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + H(b, c, d) + x + 0x6ED9EBA1u, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void II(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + I(b, c, d) + x + 0x8F1BBCDCu, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void JJ(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + J(b, c, d) + x + 0xA953FD4Eu, S) + e;
  c = RotL32(c, 10);
}

// Right line: JJJ..FFF with k = 50A28BE6, 5C4DD124, 6D703EF3, 7A6D76E9, 0.
template <unsigned S>
inline void JJJ(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + J(b, c, d) + x + 0x50A28BE6u, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void III(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + I(b, c, d) + x + 0x5C4DD124u, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void HHH(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + H(b, c, d) + x + 0x6D703EF3u, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void GGG(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + G(b, c, d) + x + 0x7A6D76E9u, S) + e;
  c = RotL32(c, 10);
}
template <unsigned S>
inline void FFF(u32& a, u32 b, u32& c, u32 d, u32 e, u32 x) noexcept {
  a = RotL32(a + F(b, c, d) + x, S) + e;
  c = RotL32(c, 10);
}

}  // namespace

void Rmd160Core::Start() noexcept {
  fH[0] = 0x67452301u;
  fH[1] = 0xEFCDAB89u;
  fH[2] = 0x98BADCFEu;
  fH[3] = 0x10325476u;
  fH[4] = 0xC3D2E1F0u;
}

void Rmd160Core::Wipe() noexcept { SecureFill(fH, 0, sizeof fH); }

void Rmd160Core::Compress(const std::uint8_t* blocks, std::size_t n) noexcept {
  u32 x[16];
  for (; n != 0; --n, blocks += kBlockBytes) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    u32 a = fH[0], b = fH[1], c = fH[2], d = fH[3], e = fH[4];
    u32 aa = a, bb = b, cc = c, dd = d, ee = e;

    // left line, round 1
    FF<11>(a, b, c, d, e, x[0]);
    FF<14>(e, a, b, c, d, x[1]);
    FF<15>(d, e, a, b, c, x[2]);
    FF<12>(c, d, e, a, b, x[3]);
    FF<5>(b, c, d, e, a, x[4]);
    FF<8>(a, b, c, d, e, x[5]);
    FF<7>(e, a, b, c, d, x[6]);
    FF<9>(d, e, a, b, c, x[7]);
    FF<11>(c, d, e, a, b, x[8]);
    FF<13>(b, c, d, e, a, x[9]);
    FF<14>(a, b, c, d, e, x[10]);
    FF<15>(e, a, b, c, d, x[11]);
    FF<6>(d, e, a, b, c, x[12]);
    FF<7>(c, d, e, a, b, x[13]);
    FF<9>(b, c, d, e, a, x[14]);
    FF<8>(a, b, c, d, e, x[15]);
    // left line, round 2
    GG<7>(e, a, b, c, d, x[7]);
    GG<6>(d, e, a, b, c, x[4]);
    GG<8>(c, d, e, a, b, x[13]);
    GG<13>(b, c, d, e, a, x[1]);
    GG<11>(a, b, c, d, e, x[10]);
    GG<9>(e, a, b, c, d, x[6]);
    GG<7>(d, e, a, b, c, x[15]);
    GG<15>(c, d, e, a, b, x[3]);
    GG<7>(b, c, d, e, a, x[12]);
    GG<12>(a, b, c, d, e, x[0]);
    GG<15>(e, a, b, c, d, x[9]);
    GG<9>(d, e, a, b, c, x[5]);
    GG<11>(c, d, e, a, b, x[2]);
    GG<7>(b, c, d, e, a, x[14]);
    GG<13>(a, b, c, d, e, x[11]);
    GG<12>(e, a, b, c, d, x[8]);
    // left line, round 3
    HH<11>(d, e, a, b, c, x[3]);
    HH<13>(c, d, e, a, b, x[10]);
    HH<6>(b, c, d, e, a, x[14]);
    HH<7>(a, b, c, d, e, x[4]);
    HH<14>(e, a, b, c, d, x[9]);
    HH<9>(d, e, a, b, c, x[15]);
    HH<13>(c, d, e, a, b, x[8]);
    HH<15>(b, c, d, e, a, x[1]);
    HH<14>(a, b, c, d, e, x[2]);
    HH<8>(e, a, b, c, d, x[7]);
    HH<13>(d, e, a, b, c, x[0]);
    HH<6>(c, d, e, a, b, x[6]);
    HH<5>(b, c, d, e, a, x[13]);
    HH<12>(a, b, c, d, e, x[11]);
    HH<7>(e, a, b, c, d, x[5]);
    HH<5>(d, e, a, b, c, x[12]);
    // left line, round 4
    II<11>(c, d, e, a, b, x[1]);
    II<12>(b, c, d, e, a, x[9]);
    II<14>(a, b, c, d, e, x[11]);
    II<15>(e, a, b, c, d, x[10]);
    II<14>(d, e, a, b, c, x[0]);
    II<15>(c, d, e, a, b, x[8]);
    II<9>(b, c, d, e, a, x[12]);
    II<8>(a, b, c, d, e, x[4]);
    II<9>(e, a, b, c, d, x[13]);
    II<14>(d, e, a, b, c, x[3]);
    II<5>(c, d, e, a, b, x[7]);
    II<6>(b, c, d, e, a, x[15]);
    II<8>(a, b, c, d, e, x[14]);
    II<6>(e, a, b, c, d, x[5]);
    II<5>(d, e, a, b, c, x[6]);
    II<12>(c, d, e, a, b, x[2]);
    // left line, round 5
    JJ<9>(b, c, d, e, a, x[4]);
    JJ<15>(a, b, c, d, e, x[0]);
    JJ<5>(e, a, b, c, d, x[5]);
    JJ<11>(d, e, a, b, c, x[9]);
    JJ<6>(c, d, e, a, b, x[7]);
    JJ<8>(b, c, d, e, a, x[12]);
    JJ<13>(a, b, c, d, e, x[2]);
    JJ<12>(e, a, b, c, d, x[10]);
    JJ<5>(d, e, a, b, c, x[14]);
    JJ<12>(c, d, e, a, b, x[1]);
    JJ<13>(b, c, d, e, a, x[3]);
    JJ<14>(a, b, c, d, e, x[8]);
    JJ<11>(e, a, b, c, d, x[11]);
    JJ<8>(d, e, a, b, c, x[6]);
    JJ<5>(c, d, e, a, b, x[15]);
    JJ<6>(b, c, d, e, a, x[13]);
    // right line, round 1
    JJJ<8>(aa, bb, cc, dd, ee, x[5]);
    JJJ<9>(ee, aa, bb, cc, dd, x[14]);
    JJJ<9>(dd, ee, aa, bb, cc, x[7]);
    JJJ<11>(cc, dd, ee, aa, bb, x[0]);
    JJJ<13>(bb, cc, dd, ee, aa, x[9]);
    JJJ<15>(aa, bb, cc, dd, ee, x[2]);
    JJJ<15>(ee, aa, bb, cc, dd, x[11]);
    JJJ<5>(dd, ee, aa, bb, cc, x[4]);
    JJJ<7>(cc, dd, ee, aa, bb, x[13]);
    JJJ<7>(bb, cc, dd, ee, aa, x[6]);
    JJJ<8>(aa, bb, cc, dd, ee, x[15]);
    JJJ<11>(ee, aa, bb, cc, dd, x[8]);
    JJJ<14>(dd, ee, aa, bb, cc, x[1]);
    JJJ<14>(cc, dd, ee, aa, bb, x[10]);
    JJJ<12>(bb, cc, dd, ee, aa, x[3]);
    JJJ<6>(aa, bb, cc, dd, ee, x[12]);
    // right line, round 2
    III<9>(ee, aa, bb, cc, dd, x[6]);
    III<13>(dd, ee, aa, bb, cc, x[11]);
    III<15>(cc, dd, ee, aa, bb, x[3]);
    III<7>(bb, cc, dd, ee, aa, x[7]);
    III<12>(aa, bb, cc, dd, ee, x[0]);
    III<8>(ee, aa, bb, cc, dd, x[13]);
    III<9>(dd, ee, aa, bb, cc, x[5]);
    III<11>(cc, dd, ee, aa, bb, x[10]);
    III<7>(bb, cc, dd, ee, aa, x[14]);
    III<7>(aa, bb, cc, dd, ee, x[15]);
    III<12>(ee, aa, bb, cc, dd, x[8]);
    III<7>(dd, ee, aa, bb, cc, x[12]);
    III<6>(cc, dd, ee, aa, bb, x[4]);
    III<15>(bb, cc, dd, ee, aa, x[9]);
    III<13>(aa, bb, cc, dd, ee, x[1]);
    III<11>(ee, aa, bb, cc, dd, x[2]);
    // right line, round 3
    HHH<9>(dd, ee, aa, bb, cc, x[15]);
    HHH<7>(cc, dd, ee, aa, bb, x[5]);
    HHH<15>(bb, cc, dd, ee, aa, x[1]);
    HHH<11>(aa, bb, cc, dd, ee, x[3]);
    HHH<8>(ee, aa, bb, cc, dd, x[7]);
    HHH<6>(dd, ee, aa, bb, cc, x[14]);
    HHH<6>(cc, dd, ee, aa, bb, x[6]);
    HHH<14>(bb, cc, dd, ee, aa, x[9]);
    HHH<12>(aa, bb, cc, dd, ee, x[11]);
    HHH<13>(ee, aa, bb, cc, dd, x[8]);
    HHH<5>(dd, ee, aa, bb, cc, x[12]);
    HHH<14>(cc, dd, ee, aa, bb, x[2]);
    HHH<13>(bb, cc, dd, ee, aa, x[10]);
    HHH<13>(aa, bb, cc, dd, ee, x[0]);
    HHH<7>(ee, aa, bb, cc, dd, x[4]);
    HHH<5>(dd, ee, aa, bb, cc, x[13]);
    // right line, round 4
    GGG<15>(cc, dd, ee, aa, bb, x[8]);
    GGG<5>(bb, cc, dd, ee, aa, x[6]);
    GGG<8>(aa, bb, cc, dd, ee, x[4]);
    GGG<11>(ee, aa, bb, cc, dd, x[1]);
    GGG<14>(dd, ee, aa, bb, cc, x[3]);
    GGG<14>(cc, dd, ee, aa, bb, x[11]);
    GGG<6>(bb, cc, dd, ee, aa, x[15]);
    GGG<14>(aa, bb, cc, dd, ee, x[0]);
    GGG<6>(ee, aa, bb, cc, dd, x[5]);
    GGG<9>(dd, ee, aa, bb, cc, x[12]);
    GGG<12>(cc, dd, ee, aa, bb, x[2]);
    GGG<9>(bb, cc, dd, ee, aa, x[13]);
    GGG<12>(aa, bb, cc, dd, ee, x[9]);
    GGG<5>(ee, aa, bb, cc, dd, x[7]);
    GGG<15>(dd, ee, aa, bb, cc, x[10]);
    GGG<8>(cc, dd, ee, aa, bb, x[14]);
    // right line, round 5
    FFF<8>(bb, cc, dd, ee, aa, x[12]);
    FFF<5>(aa, bb, cc, dd, ee, x[15]);
    FFF<12>(ee, aa, bb, cc, dd, x[10]);
    FFF<9>(dd, ee, aa, bb, cc, x[4]);
    FFF<12>(cc, dd, ee, aa, bb, x[1]);
    FFF<5>(bb, cc, dd, ee, aa, x[5]);
    FFF<14>(aa, bb, cc, dd, ee, x[8]);
    FFF<6>(ee, aa, bb, cc, dd, x[7]);
    FFF<8>(dd, ee, aa, bb, cc, x[6]);
    FFF<13>(cc, dd, ee, aa, bb, x[2]);
    FFF<6>(bb, cc, dd, ee, aa, x[13]);
    FFF<5>(aa, bb, cc, dd, ee, x[14]);
    FFF<15>(ee, aa, bb, cc, dd, x[0]);
    FFF<13>(dd, ee, aa, bb, cc, x[3]);
    FFF<11>(cc, dd, ee, aa, bb, x[9]);
    FFF<11>(bb, cc, dd, ee, aa, x[11]);

    const u32 t = fH[1] + c + dd;
    fH[1] = fH[2] + d + ee;
    fH[2] = fH[3] + e + aa;
    fH[3] = fH[4] + a + bb;
    fH[4] = fH[0] + b + cc;
    fH[0] = t;
  }
  SecureFill(x, 0, sizeof x);
}

// MD padding: 0x80, zeros, the bit count as a little-endian 64-bit number.
void Rmd160Core::Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int,
                        std::uint8_t* digest) noexcept {
  buffer[count] = 0x80;
  if (count >= 56) {
    Compress(buffer, 1);
    SecureFill(buffer, 0, kBlockBytes);
  }
  StoreLE32(buffer + 56, static_cast<u32>(bits));
  StoreLE32(buffer + 60, static_cast<u32>(bits >> 32));
  Compress(buffer, 1);
  for (int i = 0; i < 5; ++i) StoreLE32(digest + 4 * i, fH[i]);
}

}  // namespace quelda::crypto
