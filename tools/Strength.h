// How long a passphrase would hold against one current graphics card, for
// the file format and cipher it protects: zxcvbn's estimate of the guesses
// it takes, over the rate at which that card tests guesses against such a
// file. It only informs; nothing is sent or stored.
#pragma once

#include <string>
#include <string_view>

#include "tools/Age.h"

namespace quelda::tools {

// What guards the file: the legacy format under a cipher of the registry, or
// age under scrypt with a work factor.
struct Protection {
  bool age = false;
  std::string cipher = "Blowfish";  // display name, matched ignoring case
  int workFactor = kAgeDefaultWorkFactor;
};

// Guesses a second that one current graphics card (an RTX 4090) tests
// against a file so protected. Each rate is derived in Strength.cpp.
double GuessesPerSecond(const Protection& protection);

// zxcvbn looks at this many characters at most (its work grows fast with
// the length); a longer passphrase is rated by its beginning.
inline constexpr std::size_t kRatedCharacters = 100;

inline constexpr double kSecondsPerYear = 365.25 * 24 * 3600;

struct Strength {
  double bits = 0;      // log2 of the guesses zxcvbn expects
  double seconds = 0;   // 2^bits guesses at GuessesPerSecond
  std::string verdict;  // "很弱" under a day, "弱" under a year, "中等" under 1000 years, "强"
  std::string text;     // "密码强度：<verdict>，一块当前的显卡猜出它需要<time>"
};

// The passphrase as typed (UTF-8).
Strength RatePassphrase(std::string_view passphrase, const Protection& protection);

// A duration as the meter says it: "不到 1 秒", "约 N 秒", "约 N 分钟",
// "约 N 小时", "约 N 天", "约 N 年", "约 N 万年", "超过 1 亿年".
std::string DurationText(double seconds);

}  // namespace quelda::tools
