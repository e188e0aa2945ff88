#include <gtest/gtest.h>

#include "crypto/IDEA.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

TEST(Idea, PublishedVectors) {
  // The published example (key words 1..8), all-zero key and block cases and
  // random keys.
  EXPECT_EQ(CheckBlockVectors("IDEA", "idea.txt"), 19);
}

// The division-free product against plain modular arithmetic, 0 meaning 2^16,
// on the edge values and a spread of others; and x * x^-1 = 1 for every word.
TEST(Idea, MultiplicationModulo65537) {
  auto ref = [](std::uint32_t a, std::uint32_t b) {
    const std::uint64_t p = std::uint64_t{a ? a : 65536u} * (b ? b : 65536u) % 65537u;
    return static_cast<std::uint16_t>(p);  // 65536 comes out as 0
  };
  std::vector<std::uint32_t> vals = {0, 1, 2, 3, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
  for (std::uint32_t v = 5; v < 65536; v += 257) vals.push_back(v);
  for (std::uint32_t a : vals)
    for (std::uint32_t b : vals) ASSERT_EQ(crypto::idea::Mul(a, b), ref(a, b)) << a << " * " << b;

  for (std::uint32_t x = 0; x < 65536; ++x) {
    const std::uint16_t inv = crypto::idea::MulInv(static_cast<std::uint16_t>(x));
    ASSERT_EQ(crypto::idea::Mul(x, inv), 1) << x;
  }
  EXPECT_EQ(crypto::idea::MulInv(0), 0);
}

// Keys whose subkeys are all 0 or all 0xFFFF-ish, with data words of 0: every
// block decrypts back.
TEST(Idea, ExtremeKeysRoundTrip) {
  crypto::TIdea c;
  for (int fill : {0x00, 0xFF}) {
    const Bytes key(16, static_cast<std::uint8_t>(fill));
    c.Init(key.data(), 128, nullptr);
    for (const char* hex : {"0000000000000000", "FFFFFFFFFFFFFFFF", "0000FFFF00010000", "8000000100007FFF"}) {
      const Bytes pt = FromHex(hex);
      Bytes ct(8), back(8);
      c.EncryptECB(pt.data(), ct.data());
      c.DecryptECB(ct.data(), back.data());
      EXPECT_EQ(back, pt) << fill << " " << hex;
    }
  }
}

}  // namespace
}  // namespace quelda::test
