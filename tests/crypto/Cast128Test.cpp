#include <gtest/gtest.h>

#include "crypto/Cast128.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

Bytes Encrypt(crypto::TBlockCipher& c, const Bytes& key, int sizeBits, const Bytes& block) {
  c.Init(key.data(), sizeBits, nullptr);
  Bytes out(block.size());
  c.EncryptECB(block.data(), out.data());
  return out;
}

TEST(Cast128, PublishedVectors) {
  // RFC 2144 B.1 (128-, 80- and 40-bit keys) and 128-bit and 88..128-bit extras.
  EXPECT_EQ(CheckBlockVectors("Cast128", "cast128.txt"), 15);
}

// Only the first n key bytes are read and zero-padded; keys of up to 10 bytes
// run 12 rounds, so they differ from their padded 16-byte form, longer keys
// do not.
TEST(Cast128, ShortKeysArePaddedAndChooseRounds) {
  crypto::TCast128 c;
  const Bytes buffer = FromHex("4A2E8263369E38719BA401E5D46099FE");
  const Bytes pt = FromHex("5E22303EE1F763BF");
  for (std::size_t n = 1; n < 16; ++n) {
    SCOPED_TRACE(n);
    Bytes padded(16, 0);
    std::copy_n(buffer.begin(), n, padded.begin());
    const Bytes shortKey = Encrypt(c, buffer, static_cast<int>(8 * n), pt);
    Bytes back(8);
    c.DecryptECB(shortKey.data(), back.data());
    EXPECT_EQ(back, pt);
    const Bytes full = Encrypt(c, padded, 128, pt);
    if (n <= 10)
      EXPECT_NE(shortKey, full);
    else
      EXPECT_EQ(shortKey, full);
  }
}

// RFC 2144 B.2: a million rounds of re-keying, each with the other value as key.
TEST(Cast128, LongMaintenanceTest) {
  VectorCase m;
  for (const VectorCase& v : ReadVectors("cast128.txt"))
    if (v.Has("iterations")) m = v;
  ASSERT_TRUE(m.Has("iterations"));
  Bytes a = FromHex(m.Get("a")), b = FromHex(m.Get("b"));
  const long iterations = std::stol(m.Get("iterations"));
  crypto::TCast128 c;
  for (long i = 0; i < iterations; ++i) {
    c.Init(b.data(), 128, nullptr);
    c.EncryptECB(a.data(), a.data());
    c.EncryptECB(a.data() + 8, a.data() + 8);
    c.Init(a.data(), 128, nullptr);
    c.EncryptECB(b.data(), b.data());
    c.EncryptECB(b.data() + 8, b.data() + 8);
  }
  EXPECT_EQ(ToHex(a), m.Get("a_final"));
  EXPECT_EQ(ToHex(b), m.Get("b_final"));
}

}  // namespace
}  // namespace quelda::test
