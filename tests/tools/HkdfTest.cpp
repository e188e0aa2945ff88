/*
 * Checks HkdfSha256 against fixed vectors. The function fills the output buffer it is given, so
 * the length of the expected vector decides how many bytes are derived.
 */
#include "tools/Hkdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Bytes.h"

namespace quelda::tools {
namespace {

// The counter is unsigned, so an upper bound of 0xff ends the loop instead of wrapping a uint8_t
// forever.
std::vector<std::uint8_t> Counting(std::uint8_t from, std::uint8_t to) {  // from..to inclusive
  std::vector<std::uint8_t> v;
  for (unsigned b = from; b <= to; ++b) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

// RFC 5869, appendix A, test cases 1 to 3 (SHA-256).
TEST(Hkdf, MatchesTheRfc5869Vectors) {
  const std::vector<std::uint8_t> ikm22(22, 0x0b);
  const struct {
    std::vector<std::uint8_t> ikm, salt, info;
    const char* okm;
  } cases[] = {
      {ikm22, Counting(0x00, 0x0c), Counting(0xf0, 0xf9),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {Counting(0x00, 0x4f), Counting(0x60, 0xaf), Counting(0xb0, 0xff),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da327"
       "560"
       "0c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {ikm22, {}, {}, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> expected = test::FromHex(c.okm);
    // The output length is taken from the expected bytes: 42 bytes in the first and third cases.
    std::vector<std::uint8_t> okm(expected.size());
    // The info bytes are viewed as chars without copying, because HkdfSha256 takes info as a
    // string_view.
    HkdfSha256(c.ikm, c.salt, std::string_view(reinterpret_cast<const char*>(c.info.data()), c.info.size()),
               okm);
    EXPECT_EQ(okm, expected) << c.okm;
  }
}

}  // namespace
}  // namespace quelda::tools
