#include <gtest/gtest.h>

#include "crypto/RMD160.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

TEST(Rmd160, PublishedVectorsAndBoundaries) {
  // The published set (empty, "abc", a..z, 8 x "1234567890", a million "a",
  // ...) and the 55/56/63/64/65-byte padding boundaries.
  EXPECT_EQ(CheckHashVectors("RipeMD-160", "ripemd160.txt"), 14);
}

TEST(Rmd160, HashSizeCannotBeChanged) {
  crypto::TRmd160 h;
  h.SetHashSize(256);
  EXPECT_EQ(h.HashSize(), 160);
  const std::string abc = "abc";
  EXPECT_EQ(ToHex(Digest(h, Bytes(abc.begin(), abc.end()))), "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC");
}

// 2^29 + 64 bytes is more than 2^32 bits, so the high half of the length
// field is 1 (digest computed independently with Python hashlib).
TEST(Rmd160, LongBitCountCarries) {
  crypto::TRmd160 h;
  h.Init();
  const Bytes zeros(1 << 20, 0);
  for (int i = 0; i < 512; ++i) h.Update(zeros.data(), zeros.size());
  h.Update(zeros.data(), 64);
  std::uint8_t d[20];
  h.Final(d);
  EXPECT_EQ(ToHex(d, 20), "67AF96E5FADB5872EEC934FCC05547C513A99E70");
}

}  // namespace
}  // namespace quelda::test
