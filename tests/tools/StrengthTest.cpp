/*
 * Tests the passphrase rating. RatePassphrase rates a passphrase against a Protection, made of an
 * age flag, a cipher name and a work factor. It gives seconds to guess, bits, a verdict and a
 * sentence. Under each protection the ladder must rise in both time and verdict, and the
 * protections must differ by fixed ratios.
 */
#include "tools/Strength.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelda::tools {
namespace {

// The third field is a work factor: one step lower doubles GuessesPerSecond, as the first test
// checks for age.
const Protection kBlowfish{false, "Blowfish", 18};
const Protection kRijndael{false, "Rijndael", 18};
const Protection kAge{true, "", 18};

// From a pattern anyone tries first to a random one.
const char* const kLadder[] = {"123456", "password1", "Tr0ub4dor&3", "correct horse battery staple",
                               "vX9#qL2!mZ7@wR4$kT8^"};

// Index of a verdict in the four-step scale, weakest first; a verdict not in the list gives 4,
// since find returns end.
int Rank(const std::string& verdict) {
  const std::vector<std::string> order{"很弱", "弱", "中等", "强"};
  return static_cast<int>(std::find(order.begin(), order.end(), verdict) - order.begin());
}

TEST(Strength, VerdictsOrderByPassphraseAndByWhatGuardsTheFile) {
  for (const Protection& p : {kRijndael, kBlowfish, kAge}) {
    SCOPED_TRACE(p.age ? "age" : p.cipher);
    double last = -1;
    int lastRank = -1;
    for (const char* passphrase : kLadder) {
      const Strength s = RatePassphrase(passphrase, p);
      EXPECT_GT(s.seconds, last) << passphrase;
      EXPECT_GE(Rank(s.verdict), lastRank) << passphrase;
      // rfind from position 0 can only match at 0, so this checks that the sentence starts with
      // this prefix.
      EXPECT_EQ(s.text.rfind("密码强度：" + s.verdict + "，一块当前的显卡猜出它需要", 0), 0u) << s.text;
      last = s.seconds;
      lastRank = Rank(s.verdict);
    }
    EXPECT_EQ(RatePassphrase(kLadder[0], p).verdict, "很弱");
    EXPECT_EQ(RatePassphrase(kLadder[4], p).verdict, "强");
  }
  for (const char* passphrase : kLadder) {
    SCOPED_TRACE(passphrase);
    const double rijndael = RatePassphrase(passphrase, kRijndael).seconds;
    const double blowfish = RatePassphrase(passphrase, kBlowfish).seconds;
    const double age = RatePassphrase(passphrase, kAge).seconds;
    // For the same passphrase, Blowfish must take over 100 times as long as Rijndael, and age over
    // 1000 times as long as Blowfish.
    EXPECT_GT(blowfish, 100 * rijndael);
    EXPECT_GT(age, 1000 * blowfish);
  }
  // The same passphrase: very weak under Rijndael, weak under Blowfish, strong under scrypt.
  EXPECT_EQ(RatePassphrase(kLadder[2], kRijndael).verdict, "很弱");
  EXPECT_EQ(RatePassphrase(kLadder[2], kBlowfish).verdict, "弱");
  EXPECT_EQ(RatePassphrase(kLadder[2], kAge).verdict, "强");
  // Each step of the work factor doubles the work.
  EXPECT_DOUBLE_EQ(GuessesPerSecond({true, "", 17}), 2 * GuessesPerSecond(kAge));
  // Cipher names match whatever the letter case.
  EXPECT_EQ(GuessesPerSecond({false, "rIJNDAEL", 18}), GuessesPerSecond(kRijndael));
}

TEST(Strength, OnlyTheFirstHundredCharactersAreRated) {
  std::string hundred;
  // This gives 100 characters in 200 bytes. Extra characters leave bits unchanged, while dropping
  // one byte of the last character changes them, so the limit counts characters.
  for (int i = 0; i < 100; ++i) hundred += i % 2 ? "密" : "a";  // one- and three-byte characters
  const double bits = RatePassphrase(hundred, kAge).bits;
  EXPECT_EQ(RatePassphrase(hundred + "码 and a long tail of other words", kAge).bits, bits);
  EXPECT_NE(RatePassphrase(hundred.substr(0, hundred.size() - 1), kAge).bits, bits);
}

TEST(Strength, DurationsAreSaidRoundly) {
  const double day = 86400, year = kSecondsPerYear;
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0.2, "不到 1 秒"},           {30, "约 30 秒"},           {150, "约 3 分钟"},
               {7200, "约 2 小时"},          {3 * day, "约 3 天"},       {5 * year, "约 5 年"},
               {2.5e5 * year, "约 25 万年"}, {1e9 * year, "超过 1 亿年"}};
  // 150 seconds is 2.5 minutes and is said as 3, so halves round up; 1e9 years is given only as a
  // lower bound.
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace quelda::tools
