#include <gtest/gtest.h>

#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

TEST(Gost, PublishedVectors) {
  // GOST 28147-89 with the GOST R 34.11-94 test parameter set, 256-bit keys.
  EXPECT_EQ(CheckBlockVectors("Gost", "gost28147.txt"), 18);
}

}  // namespace
}  // namespace quelda::test
