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

}  // namespace
}  // namespace quelda::test
