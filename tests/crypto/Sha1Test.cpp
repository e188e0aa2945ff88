#include <gtest/gtest.h>

#include "crypto/SHA1.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

TEST(Sha1, PublishedVectorsAndBoundaries) {
  // abc, the 448-bit message, a million "a", the empty message and the
  // 55/56/63/64/65-byte padding boundaries.
  EXPECT_EQ(CheckHashVectors("SHA1", "sha1.txt"), 9);
}

TEST(Sha1, FinalLeavesOnlyZeros) {
  crypto::TSha1 h;
  const Bytes msg(100, 0x61);
  Digest(h, msg);
  EXPECT_FALSE(h.Initialized());
  EXPECT_THROW(h.Update(msg.data(), 0), crypto::ECryptoError);
}

// The bit count must carry into its high half: 2^29 + 64 bytes is more than
// 2^32 bits (digest computed independently with Python hashlib).
TEST(Sha1, LongBitCountCarries) {
  crypto::TSha1 h;
  h.Init();
  std::vector<std::uint8_t> zeros(1 << 20, 0);
  for (int i = 0; i < 512; ++i) h.Update(zeros.data(), zeros.size());
  h.Update(zeros.data(), 64);
  std::uint8_t d[20];
  h.Final(d);
  EXPECT_EQ(ToHex(d, 20), "04428C197A00753DF08C542599882BCEC6DE90D1");
}

}  // namespace
}  // namespace quelda::test
