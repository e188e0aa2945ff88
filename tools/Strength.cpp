#include "tools/Strength.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace quelda::tools {
namespace {

// ---- guessing rates on one RTX 4090 -------------------------------------------
//
// The published figures are those of `hashcat -b` on an RTX 4090 (CUDA 12.3,
// optimized kernels, workload profile 4) in the PHCS-gh Hashcat-benchmark
// collection.
//
// One guess at a legacy file: the SHA-1 of the passphrase, the cipher's key
// setup, and two block encryptions (the IV E(FF..FF), then the first block
// of the check block, which already tells a wrong guess).

// SHA-1 (hashcat mode 100): 49,207.2 MH/s.
constexpr double kSha1PerSecond = 49.2072e9;

// Blowfish: its key setup is 521 block encryptions rewriting a 4 KiB table,
// which is what bcrypt repeats. bcrypt at cost 5 (mode 3200, 32 iterations)
// runs 241.8 kH/s; each is 1 + 2 * 32 = 65 such key setups (its 64
// encryptions of a text are noise beside them), so 241.8e3 * 65 = 1.6e7 key
// setups a second. The SHA-1 and the two encryptions of a guess are
// negligible next to that.
constexpr double kBlowfishPerSecond = 241.8e3 * 65;

// The other ciphers' key setups are a few dozen to a few hundred simple
// operations, like SHA-1's. Priced by our own measurement on the development
// machine (the portable code, as a graphics card has no AES or SHA
// instructions): one whole guess (SHA-1, Init, one CBC block) took this many
// times as long as the SHA-1 alone; the card's SHA-1 rate over that factor
// is its rate for the cipher. IDEA and Twofish are priced like Rijndael:
// our Init also does what an attacker can skip (IDEA's decryption subkeys
// with their inverses, Twofish's full key-dependent S-box tables), which
// measured 4.5 and 21 times.
struct CipherCost {
  std::string_view name;
  double timesSha1;
};
constexpr CipherCost kCipherCosts[] = {
    {"Cast128", 2.2}, {"Gost", 2.2}, {"IDEA", 2.5}, {"Misty1", 1.9}, {"Rijndael", 2.5}, {"Twofish", 2.5},
};

// age: scrypt with N = 2^18, r = 8 moves 2 * 128 * r * N = 512 MiB through
// memory per guess (ROMix writes N blocks of 128 * r bytes, then reads N).
// The card's 1008 GB/s of memory bandwidth (as NVIDIA publishes it) bounds
// it at 1008e9 / 2^29 = 1.9e3 guesses a second, and each step down in the
// work factor doubles that. A card can trade memory for recomputation, but
// not beat the bound by much at this size; hashcat's benchmark runs scrypt
// at N = 1024, r = 1, whose figure does not carry over.
constexpr double kMemoryBytesPerSecond = 1008e9;
constexpr double kScryptBytesAt18 = 2.0 * 128 * 8 * (1 << 18);

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first kRatedCharacters characters of a UTF-8 text.
std::string Beginning(std::string_view text) {
  std::size_t characters = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == kRatedCharacters) break;
  }
  return std::string(text.substr(0, at));
}

std::string Rounded(double value, std::string_view unit) {
  return "约 " + std::to_string(static_cast<long long>(std::llround(std::max(1.0, value)))) + " " +
         std::string(unit);
}

}  // namespace

double GuessesPerSecond(const Protection& protection) {
  if (protection.age) return kMemoryBytesPerSecond / kScryptBytesAt18 * std::exp2(18 - protection.workFactor);
  if (SameName(protection.cipher, "Blowfish")) return kBlowfishPerSecond;
  for (const CipherCost& c : kCipherCosts)
    if (SameName(protection.cipher, c.name)) return kSha1PerSecond / c.timesSha1;
  return kSha1PerSecond;  // an unknown name: the cheapest guess
}

std::string DurationText(double seconds) {
  if (seconds < 1) return "不到 1 秒";
  if (seconds < 60) return Rounded(seconds, "秒");
  if (seconds < 3600) return Rounded(seconds / 60, "分钟");
  if (seconds < 86400) return Rounded(seconds / 3600, "小时");
  const double years = seconds / kSecondsPerYear;
  if (years < 1) return Rounded(seconds / 86400, "天");
  if (years < 1e4) return Rounded(years, "年");
  if (years < 1e8) return Rounded(years / 1e4, "万年");
  return "超过 1 亿年";
}

Strength RatePassphrase(std::string_view passphrase, const Protection& protection) {
  Strength s;
  const std::string rated = Beginning(passphrase);
  s.bits = ZxcvbnMatch(rated.c_str(), nullptr, nullptr);
  s.seconds = std::exp2(s.bits) / GuessesPerSecond(protection);
  const double years = s.seconds / kSecondsPerYear;
  s.verdict = s.seconds < 86400 ? "很弱" : years < 1 ? "弱" : years < 1000 ? "中等" : "强";
  s.text = "密码强度：" + s.verdict + "，一块当前的显卡猜出它需要" + DurationText(s.seconds);
  return s;
}

}  // namespace quelda::tools
