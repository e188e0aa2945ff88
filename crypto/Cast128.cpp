/*
 * Turns a key of up to 16 bytes into 16 masking and 16 rotation subkeys and a round count,
 * following RFC 2144. Encryption runs the rounds over two big-endian 32-bit halves, cycling the
 * round functions F1, F2, F3. Decryption runs the same rounds in reverse subkey order over one or
 * several interleaved blocks. SetKey must run before any block operation, since it alone sets fKm,
 * fKr and fRounds.
 */
#include "crypto/Cast128.h"

namespace quelda::crypto {
namespace {

using cast128::kS;

// Byte 0 is the most significant: for w = 0x11223344, Byte(w, 1) is 0x22 and Byte(w, 3) is 0x44.
constexpr std::uint32_t Byte(std::uint32_t w, unsigned i) noexcept { return (w >> (24 - 8 * i)) & 0xFFu; }

// The three round functions of RFC 2144 section 2.2.
inline std::uint32_t F1(std::uint32_t d, std::uint32_t km, std::uint32_t kr) noexcept {
  // F1 adds the subkey, F2 xors it and F3 subtracts it, then rotates left by kr; the four bytes of
  // the result index S1..S4 from the top byte down.
  const std::uint32_t i = RotL32(km + d, kr);
  return ((kS[0][i >> 24] ^ kS[1][(i >> 16) & 0xFF]) - kS[2][(i >> 8) & 0xFF]) + kS[3][i & 0xFF];
}
inline std::uint32_t F2(std::uint32_t d, std::uint32_t km, std::uint32_t kr) noexcept {
  const std::uint32_t i = RotL32(km ^ d, kr);
  return ((kS[0][i >> 24] - kS[1][(i >> 16) & 0xFF]) + kS[2][(i >> 8) & 0xFF]) ^ kS[3][i & 0xFF];
}
inline std::uint32_t F3(std::uint32_t d, std::uint32_t km, std::uint32_t kr) noexcept {
  const std::uint32_t i = RotL32(km - d, kr);
  return ((kS[0][i >> 24] + kS[1][(i >> 16) & 0xFF]) ^ kS[2][(i >> 8) & 0xFF]) - kS[3][i & 0xFF];
}

}  // namespace

void Cast128Core::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  // The round count follows the key length: a 5- or 10-byte key gets 12 rounds, an 11- to 16-byte
  // key gets 16.
  fRounds = bytes <= 10 ? 12 : 16;
  // Shorter keys are zero-padded to 16 bytes; bytes must not exceed 16, the size of this buffer.
  std::uint8_t padded[16] = {};
  std::memcpy(padded, key, bytes);
  std::uint32_t x[4], z[4], k[32];
  // x0..x3 hold the padded key big-endian, so X(0x0) is the first key byte.
  for (int i = 0; i < 4; ++i) x[i] = LoadBE32(padded + 4 * i);

  // S5..S8 are the zero-based rows 4..7 of kS.
  const auto* S5 = kS[4];
  const auto* S6 = kS[5];
  const auto* S7 = kS[6];
  const auto* S8 = kS[7];
  // Byte n (0x0..0xF) of the 128-bit value held in the four words x or z.
  auto X = [&](unsigned n) { return Byte(x[n >> 2], n & 3); };
  // n >> 2 picks the word and n & 3 the byte within it: Z(0x9) is Byte(z[2], 1).
  auto Z = [&](unsigned n) { return Byte(z[n >> 2], n & 3); };

  // RFC 2144 section 2.4.1: two passes of the same four steps give K1..K32.
  for (std::uint32_t* out = k; out != k + 32; out += 16) {
    // The first pass writes K1..K16 at k, the second K17..K32 at k + 16; x carries over between
    // passes, so the second pass continues the chain.
    z[0] = x[0] ^ S5[X(0xD)] ^ S6[X(0xF)] ^ S7[X(0xC)] ^ S8[X(0xE)] ^ S7[X(0x8)];
    z[1] = x[2] ^ S5[Z(0x0)] ^ S6[Z(0x2)] ^ S7[Z(0x1)] ^ S8[Z(0x3)] ^ S8[X(0xA)];
    z[2] = x[3] ^ S5[Z(0x7)] ^ S6[Z(0x6)] ^ S7[Z(0x5)] ^ S8[Z(0x4)] ^ S5[X(0x9)];
    z[3] = x[1] ^ S5[Z(0xA)] ^ S6[Z(0x9)] ^ S7[Z(0xB)] ^ S8[Z(0x8)] ^ S6[X(0xB)];
    out[0] = S5[Z(0x8)] ^ S6[Z(0x9)] ^ S7[Z(0x7)] ^ S8[Z(0x6)] ^ S5[Z(0x2)];
    out[1] = S5[Z(0xA)] ^ S6[Z(0xB)] ^ S7[Z(0x5)] ^ S8[Z(0x4)] ^ S6[Z(0x6)];
    out[2] = S5[Z(0xC)] ^ S6[Z(0xD)] ^ S7[Z(0x3)] ^ S8[Z(0x2)] ^ S7[Z(0x9)];
    out[3] = S5[Z(0xE)] ^ S6[Z(0xF)] ^ S7[Z(0x1)] ^ S8[Z(0x0)] ^ S8[Z(0xC)];

    x[0] = z[2] ^ S5[Z(0x5)] ^ S6[Z(0x7)] ^ S7[Z(0x4)] ^ S8[Z(0x6)] ^ S7[Z(0x0)];
    x[1] = z[0] ^ S5[X(0x0)] ^ S6[X(0x2)] ^ S7[X(0x1)] ^ S8[X(0x3)] ^ S8[Z(0x2)];
    x[2] = z[1] ^ S5[X(0x7)] ^ S6[X(0x6)] ^ S7[X(0x5)] ^ S8[X(0x4)] ^ S5[Z(0x1)];
    x[3] = z[3] ^ S5[X(0xA)] ^ S6[X(0x9)] ^ S7[X(0xB)] ^ S8[X(0x8)] ^ S6[Z(0x3)];
    out[4] = S5[X(0x3)] ^ S6[X(0x2)] ^ S7[X(0xC)] ^ S8[X(0xD)] ^ S5[X(0x8)];
    out[5] = S5[X(0x1)] ^ S6[X(0x0)] ^ S7[X(0xE)] ^ S8[X(0xF)] ^ S6[X(0xD)];
    out[6] = S5[X(0x7)] ^ S6[X(0x6)] ^ S7[X(0x8)] ^ S8[X(0x9)] ^ S7[X(0x3)];
    out[7] = S5[X(0x5)] ^ S6[X(0x4)] ^ S7[X(0xA)] ^ S8[X(0xB)] ^ S8[X(0x7)];

    // The same z-from-x step again, now from the x just rebuilt, feeding the next four subkeys.
    z[0] = x[0] ^ S5[X(0xD)] ^ S6[X(0xF)] ^ S7[X(0xC)] ^ S8[X(0xE)] ^ S7[X(0x8)];
    z[1] = x[2] ^ S5[Z(0x0)] ^ S6[Z(0x2)] ^ S7[Z(0x1)] ^ S8[Z(0x3)] ^ S8[X(0xA)];
    z[2] = x[3] ^ S5[Z(0x7)] ^ S6[Z(0x6)] ^ S7[Z(0x5)] ^ S8[Z(0x4)] ^ S5[X(0x9)];
    z[3] = x[1] ^ S5[Z(0xA)] ^ S6[Z(0x9)] ^ S7[Z(0xB)] ^ S8[Z(0x8)] ^ S6[X(0xB)];
    out[8] = S5[Z(0x3)] ^ S6[Z(0x2)] ^ S7[Z(0xC)] ^ S8[Z(0xD)] ^ S5[Z(0x9)];
    out[9] = S5[Z(0x1)] ^ S6[Z(0x0)] ^ S7[Z(0xE)] ^ S8[Z(0xF)] ^ S6[Z(0xC)];
    out[10] = S5[Z(0x7)] ^ S6[Z(0x6)] ^ S7[Z(0x8)] ^ S8[Z(0x9)] ^ S7[Z(0x2)];
    out[11] = S5[Z(0x5)] ^ S6[Z(0x4)] ^ S7[Z(0xA)] ^ S8[Z(0xB)] ^ S8[Z(0x6)];

    x[0] = z[2] ^ S5[Z(0x5)] ^ S6[Z(0x7)] ^ S7[Z(0x4)] ^ S8[Z(0x6)] ^ S7[Z(0x0)];
    x[1] = z[0] ^ S5[X(0x0)] ^ S6[X(0x2)] ^ S7[X(0x1)] ^ S8[X(0x3)] ^ S8[Z(0x2)];
    x[2] = z[1] ^ S5[X(0x7)] ^ S6[X(0x6)] ^ S7[X(0x5)] ^ S8[X(0x4)] ^ S5[Z(0x1)];
    x[3] = z[3] ^ S5[X(0xA)] ^ S6[X(0x9)] ^ S7[X(0xB)] ^ S8[X(0x8)] ^ S6[Z(0x3)];
    out[12] = S5[X(0x8)] ^ S6[X(0x9)] ^ S7[X(0x7)] ^ S8[X(0x6)] ^ S5[X(0x3)];
    out[13] = S5[X(0xA)] ^ S6[X(0xB)] ^ S7[X(0x5)] ^ S8[X(0x4)] ^ S6[X(0x7)];
    out[14] = S5[X(0xC)] ^ S6[X(0xD)] ^ S7[X(0x3)] ^ S8[X(0x2)] ^ S7[X(0x8)];
    out[15] = S5[X(0xE)] ^ S6[X(0xF)] ^ S7[X(0x1)] ^ S8[X(0x0)] ^ S8[X(0xD)];
  }

  // K1..K16 become masking subkeys and K17..K32 rotation subkeys, cut to 5 bits because a 32-bit
  // rotation runs from 0 to 31: 0x2A & 31 = 10.
  for (int i = 0; i < 16; ++i) {
    fKm[i] = k[i];
    fKr[i] = k[16 + i] & 31u;
  }
  // The temporaries held key material and derived subkeys, so they are cleared before returning.
  SecureFill(padded, 0, sizeof padded);
  SecureFill(x, 0, sizeof x);
  SecureFill(z, 0, sizeof z);
  SecureFill(k, 0, sizeof k);
}

[[gnu::always_inline]] inline void Cast128Core::EncryptWords(std::uint32_t& w0,
                                                            std::uint32_t& w1) const noexcept {
  std::uint32_t l = w0;
  std::uint32_t r = w1;
  // Each line is two rounds; the halves trade roles instead of swapping.
  l ^= F1(r, fKm[0], fKr[0]);
  r ^= F2(l, fKm[1], fKr[1]);
  l ^= F3(r, fKm[2], fKr[2]);
  r ^= F1(l, fKm[3], fKr[3]);
  l ^= F2(r, fKm[4], fKr[4]);
  r ^= F3(l, fKm[5], fKr[5]);
  l ^= F1(r, fKm[6], fKr[6]);
  r ^= F2(l, fKm[7], fKr[7]);
  l ^= F3(r, fKm[8], fKr[8]);
  r ^= F1(l, fKm[9], fKr[9]);
  l ^= F2(r, fKm[10], fKr[10]);
  r ^= F3(l, fKm[11], fKr[11]);
  // Rounds 13 to 16 run only for keys longer than 10 bytes.
  if (fRounds > 12) {
    l ^= F1(r, fKm[12], fKr[12]);
    r ^= F2(l, fKm[13], fKr[13]);
    l ^= F3(r, fKm[14], fKr[14]);
    r ^= F1(l, fKm[15], fKr[15]);
  }
  // After an even number of rounds l holds L and r holds R, so the output is R first, then L.
  w0 = r;
  w1 = l;
}

void Cast128Core::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t w0 = LoadBE32(in), w1 = LoadBE32(in + 4);
  EncryptWords(w0, w1);
  StoreBE32(out, w0);
  StoreBE32(out + 4, w1);
}

void Cast128Core::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                             std::uint8_t* chain) const noexcept {
  // Only the two-word round core is passed; the chaining itself is done in the shared CBC helper.
  EncryptCbcWords64<true>(in, out, n, chain,
                          [this](std::uint32_t& w0, std::uint32_t& w1) { EncryptWords(w0, w1); });
}

// N blocks side by side, each round applied to every lane in turn, so the
// table look-ups of different blocks overlap.
template <std::size_t N>
[[gnu::always_inline]] inline void Cast128Core::DecryptLanes(const std::uint8_t* in,
                                                             std::uint8_t* out) const noexcept {
  std::uint32_t l[N], r[N];
  for (std::size_t j = 0; j < N; ++j) {
    // The ciphertext's first word was the encryptor's R, so it enters here as l and the rounds
    // unwind in reverse.
    l[j] = LoadBE32(in + 8 * j);
    r[j] = LoadBE32(in + 8 * j + 4);
  }
  // a ^= f(b) with subkey i, in every lane.
  auto round = [this](auto f, std::uint32_t (&a)[N], const std::uint32_t (&b)[N], int i) {
    for (std::size_t j = 0; j < N; ++j) a[j] ^= f(b[j], fKm[i], fKr[i]);
  };
  // Subkey i always uses F1, F2 or F3 as i mod 3 is 0, 1 or 2: 15 gives F1, 14 gives F3, 13 gives
  // F2.
  if (fRounds > 12) {
    round(F1, l, r, 15);
    round(F3, r, l, 14);
    round(F2, l, r, 13);
    round(F1, r, l, 12);
  }
  round(F3, l, r, 11);
  round(F2, r, l, 10);
  round(F1, l, r, 9);
  round(F3, r, l, 8);
  round(F2, l, r, 7);
  round(F1, r, l, 6);
  round(F3, l, r, 5);
  round(F2, r, l, 4);
  round(F1, l, r, 3);
  round(F3, r, l, 2);
  round(F2, l, r, 1);
  round(F1, r, l, 0);
  // Stored swapped back, matching the order in which EncryptWords wrote the halves.
  for (std::size_t j = 0; j < N; ++j) {
    StoreBE32(out + 8 * j, r[j]);
    StoreBE32(out + 8 * j + 4, l[j]);
  }
}

void Cast128Core::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DecryptLanes<1>(in, out);
}

void Cast128Core::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  // The generic lambda takes the lane count N as a template argument, so each group size gets its
  // own DecryptLanes.
  ForEachLaneGroup<8, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    DecryptLanes<N>(i, o);
  });
}

void Cast128Core::Wipe() noexcept {
  SecureFill(fKm, 0xFF, sizeof fKm);
  SecureFill(fKr, 0xFF, sizeof fKr);
}

}  // namespace quelda::crypto
