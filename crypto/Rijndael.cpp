/*
 * Implements AES with lookup tables computed at compile time, and hands work to the x86 AES paths
 * when SetKey selects them. SetKey expands the key into fEK and derives fDK by applying
 * InvMixColumns to the inner rows. It also records the round count and chooses an engine. Encrypt,
 * Decrypt and both CBC methods branch on that engine; the portable code works on four
 * little-endian column words through the T and D tables. Wipe fills both schedules with 0xFF and
 * drops back to the portable engine with zero rounds.
 */
#include "crypto/Rijndael.h"

#include <array>

#include "crypto/Cpu.h"
#include "crypto/RijndaelX86.h"

namespace quelda::crypto {
namespace {

// ---- constant tables, computed at compile time from FIPS 197 --------------

using Byte = std::uint8_t;
using Word = std::uint32_t;

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr Byte XTime(Byte b) {
  // Shift left, then reduce by 0x1B when the top bit falls out. Example: 0x80 becomes 0x00 ^ 0x1B
  // = 0x1B, which is Rcon[8].
  return static_cast<Byte>((b << 1) ^ ((b & 0x80u) != 0 ? 0x1Bu : 0u));
}

// Shift and add: for each set bit of b the current a is XORed in, and a is doubled by XTime each
// step. Example: GMul(s, 3) gives XTime(s) ^ s.
constexpr Byte GMul(Byte a, Byte b) {
  Byte product = 0;
  for (; b != 0; b = static_cast<Byte>(b >> 1), a = XTime(a))
    if ((b & 1u) != 0) product = static_cast<Byte>(product ^ a);
  return product;
}

// Called only with n from 1 to 4, so both shifts stay inside the promoted int.
constexpr Byte RotL8(Byte b, int n) { return static_cast<Byte>((b << n) | (b >> (8 - n))); }

// Bytes b0 (lowest) to b3 (highest) of a word.
constexpr Word Pack(Byte b0, Byte b1, Byte b2, Byte b3) {
  return Word{b0} | (Word{b1} << 8) | (Word{b2} << 16) | (Word{b3} << 24);
}

struct Tables {
  std::array<Byte, 256> S{};    // the S-box
  std::array<Byte, 256> Si{};   // its inverse
  std::array<Word, 256> T[4]{};  // encryption: T0[x] = (2S, S, S, 3S), T1..T3 rotations
  std::array<Word, 256> D[4]{};  // decryption: D0[x] = (14Si, 9Si, 13Si, 11Si), rotations
  std::array<Word, 256> M[4]{};  // InvMixColumns: M0[x] = (14x, 9x, 13x, 11x), rotations
  std::array<Word, 30> Rcon{};   // low bytes x^0, x^1, ...
};

// Inverses come from exp and log tables over the generator 3. The exp loop runs 255 times, once
// per nonzero byte, and log[0] is never set. Each inverse is exp[(255 - log[x]) % 255]; for x = 1,
// log is 0 and the index is 0, giving 1. Zero maps to 0 as a special case, and the affine step
// then yields S[0] = 0x63.
constexpr Tables MakeTables() {
  Tables t;
  // Multiplicative inverses through powers of the generator 3.
  std::array<Byte, 256> exp{}, log{};
  Byte g = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = g;
    log[g] = static_cast<Byte>(i);
    g = GMul(g, 3);
  }
  for (int x = 0; x < 256; ++x) {
    const Byte inv = x == 0 ? Byte{0} : exp[(255 - log[x]) % 255];
    const Byte s = static_cast<Byte>(inv ^ RotL8(inv, 1) ^ RotL8(inv, 2) ^ RotL8(inv, 3) ^
                                     RotL8(inv, 4) ^ 0x63u);
    t.S[x] = s;
    t.Si[s] = static_cast<Byte>(x);
  }
  for (int x = 0; x < 256; ++x) {
    const Byte s = t.S[x], si = t.Si[x], b = static_cast<Byte>(x);
    // Column bytes run from low to high, so te is (2S, S, S, 3S) for rows 0 to 3. Rotating by 8k
    // moves that column down k rows, giving table Tk.
    const Word te = Pack(GMul(s, 2), s, s, GMul(s, 3));
    const Word td = Pack(GMul(si, 14), GMul(si, 9), GMul(si, 13), GMul(si, 11));
    const Word tm = Pack(GMul(b, 14), GMul(b, 9), GMul(b, 13), GMul(b, 11));
    for (int k = 0; k < 4; ++k) {
      t.T[k][x] = std::rotl(te, 8 * k);
      t.D[k][x] = std::rotl(td, 8 * k);
      t.M[k][x] = std::rotl(tm, 8 * k);
    }
  }
  // Rcon holds successive XTime powers of 1. SetKey reads only indices 0 to 9, since with Nk = 4
  // the index i / 4 - 1 reaches 9 at i = 40.
  Byte r = 1;
  for (Word& w : t.Rcon) {
    w = r;
    r = XTime(r);
  }
  return t;
}

// constexpr means nothing is computed at run time, and the 64-byte alignment starts the tables on
// a cache-line boundary.
alignas(64) constexpr Tables kTables = MakeTables();

// Spot checks against FIPS 197 (Figures 7 and 14, Section 5.2).
static_assert(kTables.S[0x00] == 0x63 && kTables.S[0x53] == 0xED && kTables.S[0xFF] == 0x16);
static_assert(kTables.Si[0x63] == 0x00 && kTables.Si[0xED] == 0x53 && kTables.Si[0x00] == 0x52);
static_assert(kTables.T[0][0x00] == 0xA56363C6u && kTables.T[1][0x00] == 0x6363C6A5u);
static_assert(kTables.D[0][0x00] == 0x50A7F451u);
static_assert(kTables.Rcon[0] == 0x01 && kTables.Rcon[8] == 0x1B && kTables.Rcon[9] == 0x36);

constexpr const auto& T0 = kTables.T[0];
constexpr const auto& T1 = kTables.T[1];
constexpr const auto& T2 = kTables.T[2];
constexpr const auto& T3 = kTables.T[3];
constexpr const auto& D0 = kTables.D[0];
constexpr const auto& D1 = kTables.D[1];
constexpr const auto& D2 = kTables.D[2];
constexpr const auto& D3 = kTables.D[3];
constexpr const auto& Si = kTables.Si;

// Columns are loaded little-endian, so Bi of a column word is row i of the state.
inline unsigned B0(Word w) { return w & 0xFFu; }
inline unsigned B1(Word w) { return (w >> 8) & 0xFFu; }
inline unsigned B2(Word w) { return (w >> 16) & 0xFFu; }
inline unsigned B3(Word w) { return w >> 24; }

// The S-box value as byte 1 of T0.
inline Word SB(unsigned x) { return (T0[x] >> 8) & 0xFFu; }

Word SubWord(Word w) {
  return Pack(kTables.S[B0(w)], kTables.S[B1(w)], kTables.S[B2(w)], kTables.S[B3(w)]);
}

// Each Mk holds one multiplied column rotated down k rows. XORing the four lookups therefore
// applies InvMixColumns to the whole column.
Word InvMixColumn(Word w) {
  return kTables.M[0][B0(w)] ^ kTables.M[1][B1(w)] ^ kTables.M[2][B2(w)] ^ kTables.M[3][B3(w)];
}

}  // namespace

// No check on bytes here; bytes picks the shape. Example: 20 bytes selects Nk = 6 and Nr = 12, and
// the last four key bytes are zero.
void RijndaelCore::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  // Zero-pad to 32 bytes; the shape follows from the length.
  std::uint8_t k[32] = {};
  std::memcpy(k, key, bytes);
  int nk, nr;
  if (bytes <= 16) {
    nk = 4, nr = 10;
  } else if (bytes <= 24) {
    nk = 6, nr = 12;
  } else {
    nk = 8, nr = 14;
  }

  // FIPS 197 KeyExpansion. RotWord moves byte 0 to the top: a right
  // rotation of the little-endian column word.
  Word w[4 * kRows];
  // The schedule has 44, 52 or 60 words; w holds 4 * kRows = 60, so the 256-bit case fills it
  // exactly.
  const int total = 4 * (nr + 1);
  for (int i = 0; i < nk; ++i) w[i] = LoadLE32(k + 4 * i);
  for (int i = nk; i < total; ++i) {
    Word temp = w[i - 1];
    // Every Nk words the step uses RotWord, SubWord and Rcon; for 256-bit keys the middle word
    // also gets SubWord. Example: Nk = 4 and i = 4 uses Rcon[0] = 0x01.
    if (i % nk == 0)
      temp = SubWord(RotR32(temp, 8)) ^ (kTables.Rcon[i / nk - 1] & 0xFFu);
    else if (nk > 6 && i % nk == 4)
      temp = SubWord(temp);
    w[i] = w[i - nk] ^ temp;
  }
  // Word i goes to row i / 4, column i % 4.
  for (int i = 0; i < total; ++i) fEK[i / 4][i % 4] = w[i];

  // Rows 0 and Nr are copied unchanged, because the equivalent inverse cipher applies its first
  // and last round keys without InvMixColumns.
  std::memcpy(fDK, fEK, sizeof fDK);
  for (int r = 1; r < nr; ++r)
    for (int j = 0; j < 4; ++j) fDK[r][j] = InvMixColumn(fEK[r][j]);

  fRounds = nr;
  // The widest available path wins. Encrypt and Decrypt treat every non-portable engine alike;
  // only DecryptCbc tells them apart.
  fEngine = UseVaes512()   ? TEngine::Vaes512
            : UseVaes256() ? TEngine::Vaes256
            : UseAesNi()   ? TEngine::AesNi
                           : TEngine::Portable;
  // Clears the padded key copy and the expanded words, which stay on the stack.
  SecureFill(k, 0, sizeof k);
  SecureFill(w, 0, sizeof w);
}

void RijndaelCore::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  if (fEngine != TEngine::Portable)
    aesx86::EncryptBlock(fEK, fRounds, in, out);
  else
    EncryptPortable(in, out);
}

void RijndaelCore::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  if (fEngine != TEngine::Portable)
    aesx86::DecryptBlock(fDK, fRounds, in, out);
  else
    DecryptPortable(in, out);
}

void RijndaelCore::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                              std::uint8_t* chain) const noexcept {
  if (fEngine != TEngine::Portable) {
    aesx86::EncryptCbc(fEK, fRounds, in, out, n, chain);
    return;
  }
  // chain holds the previous ciphertext block. It is XORed with the plaintext, encrypted in place
  // and copied out, so it ends as the last ciphertext. n = 0 leaves it unchanged.
  for (; n != 0; --n, in += 16, out += 16) {
    XorBlock<16>(in, chain, chain);
    EncryptPortable(chain, chain);
    std::memcpy(out, chain, 16);
  }
}

void RijndaelCore::DecryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                              std::uint8_t* chain) const noexcept {
  switch (fEngine) {
    case TEngine::Vaes512: aesx86::DecryptCbcVaes512(fDK, fRounds, in, out, n, chain); return;
    case TEngine::Vaes256: aesx86::DecryptCbcVaes256(fDK, fRounds, in, out, n, chain); return;
    case TEngine::AesNi: aesx86::DecryptCbc(fDK, fRounds, in, out, n, chain); return;
    case TEngine::Portable: break;
  }
  std::uint8_t c[16], t[16];
  for (; n != 0; --n, in += 16, out += 16) {
    // The ciphertext is saved in c before out is written, so in may equal out; c then becomes the
    // next chain value.
    std::memcpy(c, in, 16);
    DecryptPortable(c, t);
    XorBlock<16>(t, chain, out);
    std::memcpy(chain, c, 16);
  }
  SecureFill(c, 0, sizeof c);
  SecureFill(t, 0, sizeof t);
}

void RijndaelCore::EncryptPortable(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  const int nr = fRounds;
  // The first AddRoundKey uses row 0, the Nr - 1 loop rounds use rows 1 to Nr - 1, and the final
  // round uses row Nr.
  Word s0 = LoadLE32(in) ^ fEK[0][0];
  Word s1 = LoadLE32(in + 4) ^ fEK[0][1];
  Word s2 = LoadLE32(in + 8) ^ fEK[0][2];
  Word s3 = LoadLE32(in + 12) ^ fEK[0][3];
  // SubBytes, ShiftRows, MixColumns, AddRoundKey: new column j takes row i
  // from column j + i.
  for (int r = 1; r < nr; ++r) {
    const Word* k = fEK[r];
    const Word t0 = T0[B0(s0)] ^ T1[B1(s1)] ^ T2[B2(s2)] ^ T3[B3(s3)] ^ k[0];
    const Word t1 = T0[B0(s1)] ^ T1[B1(s2)] ^ T2[B2(s3)] ^ T3[B3(s0)] ^ k[1];
    const Word t2 = T0[B0(s2)] ^ T1[B1(s3)] ^ T2[B2(s0)] ^ T3[B3(s1)] ^ k[2];
    const Word t3 = T0[B0(s3)] ^ T1[B1(s0)] ^ T2[B2(s1)] ^ T3[B3(s2)] ^ k[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  // Last round: SubBytes and ShiftRows byte by byte, AddRoundKey.
  const Word* k = fEK[nr];
  // The last round skips MixColumns, so the same row choice as the loop applies with plain S-box
  // bytes pulled out of T0.
  StoreLE32(out, (SB(B0(s0)) | SB(B1(s1)) << 8 | SB(B2(s2)) << 16 | SB(B3(s3)) << 24) ^ k[0]);
  StoreLE32(out + 4, (SB(B0(s1)) | SB(B1(s2)) << 8 | SB(B2(s3)) << 16 | SB(B3(s0)) << 24) ^ k[1]);
  StoreLE32(out + 8, (SB(B0(s2)) | SB(B1(s3)) << 8 | SB(B2(s0)) << 16 | SB(B3(s1)) << 24) ^ k[2]);
  StoreLE32(out + 12, (SB(B0(s3)) | SB(B1(s0)) << 8 | SB(B2(s1)) << 16 | SB(B3(s2)) << 24) ^ k[3]);
}

void RijndaelCore::DecryptPortable(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  const int nr = fRounds;
  // fDK[nr] equals fEK[nr], so decryption starts from the last encryption round key and walks the
  // rows back down to 0.
  Word s0 = LoadLE32(in) ^ fDK[nr][0];
  Word s1 = LoadLE32(in + 4) ^ fDK[nr][1];
  Word s2 = LoadLE32(in + 8) ^ fDK[nr][2];
  Word s3 = LoadLE32(in + 12) ^ fDK[nr][3];
  // InvSubBytes, InvShiftRows, InvMixColumns, AddRoundKey (equivalent
  // inverse cipher): new column j takes row i from column j - i.
  for (int r = nr - 1; r >= 1; --r) {
    const Word* k = fDK[r];
    const Word t0 = D0[B0(s0)] ^ D1[B1(s3)] ^ D2[B2(s2)] ^ D3[B3(s1)] ^ k[0];
    const Word t1 = D0[B0(s1)] ^ D1[B1(s0)] ^ D2[B2(s3)] ^ D3[B3(s2)] ^ k[1];
    const Word t2 = D0[B0(s2)] ^ D1[B1(s1)] ^ D2[B2(s0)] ^ D3[B3(s3)] ^ k[2];
    const Word t3 = D0[B0(s3)] ^ D1[B1(s2)] ^ D2[B2(s1)] ^ D3[B3(s0)] ^ k[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const Word* k = fDK[0];
  // Si is a byte table; widening to Word keeps the shifts by 24 in unsigned arithmetic.
  auto si = [](unsigned x) { return Word{Si[x]}; };
  StoreLE32(out, (si(B0(s0)) | si(B1(s3)) << 8 | si(B2(s2)) << 16 | si(B3(s1)) << 24) ^ k[0]);
  StoreLE32(out + 4, (si(B0(s1)) | si(B1(s0)) << 8 | si(B2(s3)) << 16 | si(B3(s2)) << 24) ^ k[1]);
  StoreLE32(out + 8, (si(B0(s2)) | si(B1(s1)) << 8 | si(B2(s0)) << 16 | si(B3(s3)) << 24) ^ k[2]);
  StoreLE32(out + 12, (si(B0(s3)) | si(B1(s2)) << 8 | si(B2(s1)) << 16 | si(B3(s0)) << 24) ^ k[3]);
}

// 0xFF overwrites both schedules. Rounds() then reports 0, and SetKey must run again before the
// object is used.
void RijndaelCore::Wipe() noexcept {
  SecureFill(fEK, 0xFF, sizeof fEK);
  SecureFill(fDK, 0xFF, sizeof fDK);
  fRounds = 0;
  fEngine = TEngine::Portable;
}

}  // namespace quelda::crypto
