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

}  // namespace
}  // namespace quelda::test
