/*
 * Implements IDEA on 8-byte big-endian blocks. SetKey expands the zero-padded key into 52
 * encryption subkeys, derives the 52 decryption subkeys by inverting them, and records whether
 * AVX2 is used. Encrypt, Decrypt and DecryptBlocks all run the same eight-round transform and
 * differ only in the subkey array; EncryptCbc keeps the chaining block in locals. SetKey must run
 * before any of them, and Wipe overwrites both schedules.
 */
#include "crypto/IDEA.h"

#include "crypto/Cpu.h"
#include "crypto/IDEAX86.h"

namespace quelda::crypto {
namespace idea {

std::uint16_t MulInv(std::uint16_t x) noexcept {
  if (x <= 1) return x;  // 1, and 0 standing for 65536 = -1
  // Extended Euclid on (65537, x), keeping only the coefficient of x.
  std::int32_t a = 65537, b = x, u0 = 0, u1 = 1;
  // Example x = 2: the quotients are 32768 and then 2, and u0 ends at -32768. Adding 65537 gives
  // 32769, and 2 * 32769 = 65538 ≡ 1.
  while (b != 0) {
    const std::int32_t q = a / b;
    const std::int32_t r = a - q * b;
    a = b;
    b = r;
    const std::int32_t u = u0 - q * u1;
    u0 = u1;
    u1 = u;
  }
  if (u0 < 0) u0 += 65537;
  return static_cast<std::uint16_t>(u0);
}

}  // namespace idea

namespace {

inline std::uint16_t LoadBE16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void StoreBE16(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Additive inverse modulo 65536: Neg(1) is 65535 and Neg(0) is 0.
inline std::uint16_t Neg(std::uint16_t x) noexcept { return static_cast<std::uint16_t>(0u - x); }

// One round under its six subkeys k, on 16-bit values.
[[gnu::always_inline]] inline void Round(const std::uint16_t* k, std::uint32_t& x1, std::uint32_t& x2,
                                         std::uint32_t& x3, std::uint32_t& x4) noexcept {
  using idea::Mul;
  // Values stay below 65536 between steps. Additions are masked back to 16 bits, while Mul already
  // returns a 16-bit value.
  x1 = Mul(x1, k[0]);
  x2 = (x2 + k[1]) & 0xFFFFu;
  x3 = (x3 + k[2]) & 0xFFFFu;
  x4 = Mul(x4, k[3]);
  std::uint32_t t0 = Mul(x1 ^ x3, k[4]);
  const std::uint32_t t1 = Mul(((x2 ^ x4) + t0) & 0xFFFFu, k[5]);
  t0 = (t0 + t1) & 0xFFFFu;
  x1 ^= t1;
  x4 ^= t0;
  // The middle two words are exchanged at the end of every round; the output step of Transform
  // undoes the exchange made by round eight.
  const std::uint32_t t = x2 ^ t0;
  x2 = x3 ^ t1;
  x3 = t;
}

// Eight rounds and the output transformation under the subkeys k, for N
// blocks side by side; encryption and decryption differ only in k.
template <std::size_t N>
[[gnu::always_inline]] inline void Transform(const std::uint16_t* k, const std::uint8_t* in,
                                             std::uint8_t* out) noexcept {
  using idea::Mul;
  std::uint32_t x1[N], x2[N], x3[N], x4[N];
  for (std::size_t j = 0; j < N; ++j) {
    x1[j] = LoadBE16(in + 8 * j);
    x2[j] = LoadBE16(in + 8 * j + 2);
    x3[j] = LoadBE16(in + 8 * j + 4);
    x4[j] = LoadBE16(in + 8 * j + 6);
  }
#pragma GCC unroll 8
  for (int round = 0; round < 8; ++round, k += 6)
    for (std::size_t j = 0; j < N; ++j) Round(k, x1[j], x2[j], x3[j], x4[j]);
  for (std::size_t j = 0; j < N; ++j) {
    StoreBE16(out + 8 * j, Mul(x1[j], k[0]));
    // x3 comes before x2 to reverse the last round's exchange. StoreBE16 keeps only the low 16
    // bits, so the sums need no mask.
    StoreBE16(out + 8 * j + 2, x3[j] + k[1]);
    StoreBE16(out + 8 * j + 4, x2[j] + k[2]);
    StoreBE16(out + 8 * j + 6, Mul(x4[j], k[3]));
  }
}

}  // namespace

void IdeaCore::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  // bytes must be at most 16; shorter keys are zero-extended.
  std::uint8_t padded[16] = {};
  std::memcpy(padded, key, bytes);
  std::uint16_t* z = fEK;
  for (int i = 0; i < 8; ++i) z[i] = LoadBE16(padded + 2 * i);
  SecureFill(padded, 0, sizeof padded);
  // Each group of eight is the previous 128 bits rotated left by 25.
  for (int i = 8; i < 52; ++i) {
    std::uint32_t v;
    // Each new word takes the low 9 bits of one word and the top 7 of the next one in the previous
    // group. For i = 8 this is z[1] << 9 | z[2] >> 7. Cases 6 and 7 wrap around to the start of
    // the group, so i = 14 uses z[7] and z[0].
    switch (i % 8) {
      case 6: v = (std::uint32_t{z[i - 7]} << 9) | (z[i - 14] >> 7); break;
      case 7: v = (std::uint32_t{z[i - 15]} << 9) | (z[i - 14] >> 7); break;
      default: v = (std::uint32_t{z[i - 7]} << 9) | (z[i - 6] >> 7); break;
    }
    z[i] = static_cast<std::uint16_t>(v);
  }

  using idea::MulInv;
  std::uint16_t d[52];
  d[0] = MulInv(z[48]);
  // Additive subkeys are inverted modulo 65536 and multiplicative ones modulo 65537.
  d[1] = Neg(z[49]);
  d[2] = Neg(z[50]);
  d[3] = MulInv(z[51]);
  d[4] = z[46];
  d[5] = z[47];
  // Decryption round r + 1 inverts the key mixing of encryption round 9 - r
  // (1-based) and reuses the MA-structure keys of round 8 - r.
  for (int r = 1; r < 8; ++r) {
    const int e = 6 * (8 - r);
    std::uint16_t* o = d + 6 * r;
    o[0] = MulInv(z[e]);
    // In the middle decryption rounds the two additive keys trade places, because those rounds see
    // x2 and x3 exchanged. The first and last decryption rounds keep them in order.
    o[1] = Neg(z[e + 2]);
    o[2] = Neg(z[e + 1]);
    o[3] = MulInv(z[e + 3]);
    o[4] = z[e - 2];
    o[5] = z[e - 1];
  }
  d[48] = MulInv(z[0]);
  d[49] = Neg(z[1]);
  d[50] = Neg(z[2]);
  d[51] = MulInv(z[3]);
  std::memcpy(fDK, d, sizeof d);
  SecureFill(d, 0, sizeof d);
  // The CPU choice is fixed when the key is set, so DecryptBlocks does not query it on every call.
  fAvx2 = UseAvx2();
}

void IdeaCore::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept { Transform<1>(fEK, in, out); }
void IdeaCore::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept { Transform<1>(fDK, in, out); }

// The chaining value stays in registers from one block to the next.
void IdeaCore::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                          std::uint8_t* chain) const noexcept {
  using idea::Mul;
  std::uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = LoadBE16(chain + 2 * i);
  for (; n != 0; --n, in += 8, out += 8) {
    // The previous ciphertext block, starting with chain, is XORed into each plaintext block. Each
    // block is fully read before its output is written, so in and out may be the same buffer.
    std::uint32_t x1 = c[0] ^ LoadBE16(in), x2 = c[1] ^ LoadBE16(in + 2);
    std::uint32_t x3 = c[2] ^ LoadBE16(in + 4), x4 = c[3] ^ LoadBE16(in + 6);
    const std::uint16_t* k = fEK;
#pragma GCC unroll 8
    for (int round = 0; round < 8; ++round, k += 6) Round(k, x1, x2, x3, x4);
    c[0] = Mul(x1, k[0]);
    c[1] = (x3 + k[1]) & 0xFFFFu;
    c[2] = (x2 + k[2]) & 0xFFFFu;
    c[3] = Mul(x4, k[3]);
    for (int i = 0; i < 4; ++i) StoreBE16(out + 2 * i, c[i]);
  }
  // Storing the last ciphertext block back into chain lets the next call continue the same chain.
  for (int i = 0; i < 4; ++i) StoreBE16(chain + 2 * i, c[i]);
}

void IdeaCore::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  if (fAvx2 && n >= ideax86::kLanes) {
    const std::size_t groups = n / ideax86::kLanes;
    ideax86::TransformAvx2(fDK, in, out, groups);
    in += 8 * ideax86::kLanes * groups;
    out += 8 * ideax86::kLanes * groups;
    // Only the leftover n % kLanes blocks, or all blocks when AVX2 is off, reach the portable
    // Transform.
    n %= ideax86::kLanes;
  }
  ForEachLaneGroup<8, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    Transform<N>(fDK, i, o);
  });
}

void IdeaCore::Wipe() noexcept {
  // Both schedules are filled with 0xFF, and clearing fAvx2 sends DecryptBlocks down the portable
  // path until SetKey runs again.
  SecureFill(fEK, 0xFF, sizeof fEK);
  SecureFill(fDK, 0xFF, sizeof fDK);
  fAvx2 = false;
}

}  // namespace quelda::crypto
