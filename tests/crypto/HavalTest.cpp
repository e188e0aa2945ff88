#include <gtest/gtest.h>

#include "crypto/Haval.h"
#include "tests/crypto/KnownAnswer.h"
#include "tests/crypto/StandardHaval.h"

namespace quelda::test {
namespace {

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Both files hold the same messages, among them the 117/118/119/127/128/129-
// byte padding boundaries (the closing field starts at byte 118).
TEST(Haval, VectorsWithPadByte80) { EXPECT_EQ(CheckHashVectors("Haval", "haval256_5_quelda.txt"), 16); }

TEST(Haval, PadByte01GivesPublishedHaval) {
  StandardHaval h;
  EXPECT_EQ(CheckHashVectors(h, "haval256_5.txt"), 16);
}

// The folding of the shorter outputs. Published HAVAL values (PHP's
// hash("havalNNN,5")) through the 0x01 core, then this class's own digests
// of "abc" (from a Python HAVAL model that reproduces the PHP values).
TEST(Haval, FoldedShortDigests) {
  struct Case {
    int bits;
    std::string_view message, digest;
  };
  const Case standard[] = {
      {128, "", "184B8482A0C050DCA54B59C7F05BF5DD"},
      {128, "abc", "D054232FE874D9C6C6DC8E6A853519EA"},
      {160, "", "255158CFC1EED1A7BE7C55DDD64D9790415B933B"},
      {160, "abc", "AE646B04845E3351F00C5161D138940E1FA0C11C"},
      {192, "", "4839D0626F95935E17EE2FC4509387BBE2CC46CB382FFE85"},
      {192, "abc", "D12091104555B00119A8D07808A3380BF9E60018915B9025"},
      {224, "", "4A0513C032754F5582A758D35917AC9ADF3854219B39E3AC77D1837E"},
      {224, "abc", "8081027A500147C512E5F1055986674D746D92AF4841ABEB89DA64AD"},
  };
  StandardHaval s;
  for (const Case& c : standard) {
    s.SetHashSize(c.bits);
    EXPECT_EQ(ToHex(Digest(s, Ascii(c.message))), c.digest) << c.bits << " \"" << c.message << '"';
  }
  const Case own[] = {
      {128, "abc", "EA103F93B6BDD5CAD64639186CFA5E97"},
      {160, "abc", "1F929B56CE2E43439DA6BCA9BD982B37EE1892D7"},
      {192, "abc", "BF03EEB68411E7867D8CAC2E7A2C79E7F0DAF263AE34F984"},
      {224, "abc", "0B391E79FEA9A06222BF1234818F33DA75985D2B989121C8000DBEAE"},
  };
  crypto::THaval h;
  for (const Case& c : own) {
    h.SetHashSize(c.bits);
    EXPECT_EQ(ToHex(Digest(h, Ascii(c.message))), c.digest) << c.bits;
  }
}

TEST(Haval, HashSizeRoundsUpToAnOutputLength) {
  const std::pair<int, int> cases[] = {{200, 224}, {100, 128}, {300, 256}, {-1, 128}, {128, 128},
                                       {129, 160}, {160, 160}, {161, 192}, {192, 192}, {225, 256}};
  for (const auto& [written, expected] : cases) {
    crypto::THaval h;
    h.SetHashSize(written);
    EXPECT_EQ(h.HashSize(), expected) << written;
  }
}

}  // namespace
}  // namespace quelda::test
