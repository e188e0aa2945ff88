#include <gtest/gtest.h>

#include "crypto/Gost.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

using crypto::TGost;

Bytes Encrypt(TGost& c, const Bytes& block) {
  Bytes out(8);
  c.EncryptECB(block.data(), out.data());
  return out;
}

TEST(Gost, PublishedVectors) {
  // GOST 28147-89 with the GOST R 34.11-94 test parameter set, 256-bit keys.
  EXPECT_EQ(CheckBlockVectors("Gost", "gost28147.txt"), 18);
}

// A key of n < 32 bytes is the same n bytes followed by zeros (a 128-bit key
// leaves K4..K7 zero). The key is exactly n bytes long, so ASan flags any
// read past it.
TEST(Gost, ShortKeysAreZeroPadded) {
  const Bytes full = FromHex("BE5EC2006CFF9DCF52354959F1FF0CBFE95061B5A648C10387069C25997C0672");
  const Bytes pt = FromHex("0DF82802B741A292");
  TGost shortKey, padded;
  for (std::size_t n : {1u, 3u, 16u, 20u, 31u}) {
    SCOPED_TRACE(n);
    const Bytes key(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    Bytes zeroPadded = key;
    zeroPadded.resize(32, 0);
    shortKey.Init(key.data(), static_cast<int>(8 * n), nullptr);
    padded.Init(zeroPadded.data(), 256, nullptr);
    const Bytes ct = Encrypt(shortKey, pt);
    EXPECT_EQ(ct, Encrypt(padded, pt));
    Bytes back(8);
    shortKey.DecryptECB(ct.data(), back.data());
    EXPECT_EQ(back, pt);
  }
}

}  // namespace
}  // namespace quelda::test
