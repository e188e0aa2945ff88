#include <gtest/gtest.h>

#include "crypto/Rijndael.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

using crypto::ECryptoError;
using crypto::TRijndael;

Bytes Counting(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

TEST(Rijndael, PublishedVectors) {
  // FIPS 197 Appendix B and C.1-C.3, and 39 AES validation-suite cases.
  EXPECT_EQ(CheckBlockVectors("Rijndael", "aes.txt"), 43);
}

TEST(Rijndael, Fips197AppendixC) {
  const Bytes pt = FromHex("00112233445566778899AABBCCDDEEFF");
  const struct {
    std::size_t keyBytes;
    const char* ciphertext;
  } cases[] = {
      {16, "69C4E0D86A7B0430D8CDB78070B4C55A"},
      {24, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
      {32, "8EA2B7CA516745BFEAFC49904B496089"},
  };
  TRijndael c;
  for (const auto& tc : cases) {
    const Bytes key = Counting(tc.keyBytes);
    c.Init(key.data(), static_cast<int>(8 * tc.keyBytes), nullptr);
    Bytes block = pt;
    c.EncryptECB(block.data(), block.data());
    EXPECT_EQ(ToHex(block), tc.ciphertext) << tc.keyBytes;
    c.DecryptECB(block.data(), block.data());
    EXPECT_EQ(block, pt) << tc.keyBytes;
  }
}

// Keys of other lengths are zero-padded to the next AES key length, which
// also fixes the round count.
TEST(Rijndael, ShortKeysAreZeroPadded) {
  const struct {
    int bits;        // the key given
    int paddedBits;  // the AES key it must equal
    int rounds;
  } table[] = {
      {40, 128, 10},   // 5 bytes + 11 zeros
      {160, 192, 12},  // 20 bytes + 4 zeros
      {200, 256, 14},  // 25 bytes + 7 zeros
      {8, 128, 10},    // 1 byte + 15 zeros
      {136, 192, 12},  // 17 bytes + 7 zeros
      {248, 256, 14},  // 31 bytes + 1 zero
  };
  const Bytes pt = Counting(16, 0x40);
  for (const auto& row : table) {
    SCOPED_TRACE(row.bits);
    const std::size_t n = static_cast<std::size_t>(row.bits / 8);
    const Bytes key = Counting(n, 0xA0);  // exactly n bytes: ASan sees any over-read
    Bytes padded = key;
    padded.resize(static_cast<std::size_t>(row.paddedBits / 8), 0);

    TRijndael shortKey, aesKey;
    shortKey.Init(key.data(), row.bits, nullptr);
    aesKey.Init(padded.data(), row.paddedBits, nullptr);
    const Bytes ct = EncryptBlock(shortKey, pt);
    EXPECT_EQ(ct, EncryptBlock(aesKey, pt));
    Bytes back(16);
    shortKey.DecryptECB(ct.data(), back.data());
    EXPECT_EQ(back, pt);

    crypto::RijndaelCore core;
    core.SetKey(key.data(), n);
    EXPECT_EQ(core.Rounds(), row.rounds);
    core.Wipe();
    EXPECT_EQ(core.Rounds(), 0);
  }
}

// A 160-bit key is a 192-bit AES key, not a truncated or otherwise padded one.
TEST(Rijndael, PaddingIsWithZeros) {
  const Bytes key = Counting(20, 1);
  TRijndael a, b;
  a.Init(key.data(), 160, nullptr);
  Bytes ones = key;
  ones.resize(24, 0xFF);
  b.Init(ones.data(), 192, nullptr);
  EXPECT_NE(EncryptBlock(a, Bytes(16, 0)), EncryptBlock(b, Bytes(16, 0)));
  b.Init(key.data(), 128, nullptr);
  EXPECT_NE(EncryptBlock(a, Bytes(16, 0)), EncryptBlock(b, Bytes(16, 0)));
}

}  // namespace
}  // namespace quelda::test
