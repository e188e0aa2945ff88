#include "tools/PasswordGenerator.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "crypto/CryptoBase.h"
#include "tools/Errors.h"
#include "tools/ReplacingFile.h"
#include "tools/Secret.h"
#include "tools/Text.h"

namespace quelda::tools {
namespace {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigitsLetters =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The class's characters; empty for a value that is no class.
std::string_view Alphabet(PasswordClass cls) noexcept {
  switch (cls) {
    case PasswordClass::kDigits: return kDigits;
    case PasswordClass::kLetters: return kLetters;
    case PasswordClass::kDigitsOrLetters: return kDigitsLetters;
  }
  return {};
}

// Fills the buffer from the kernel's cryptographic generator. Throws
// IoError when it cannot be read.
void SystemRandomBytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(errno);
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

// "Quelda" + "的密码短语：" in GBK + CR.
constexpr char kHeader[] =
    "Quelda\xB5\xC4\xC3\xDC\xC2\xEB\xB6\xCC\xD3\xEF\xA3\xBA\r";

}  // namespace

bool IsPasswordChar(PasswordClass cls, std::uint8_t b) noexcept {
  const bool digit = b >= '0' && b <= '9';
  const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  switch (cls) {
    case PasswordClass::kDigits: return digit;
    case PasswordClass::kLetters: return letter;
    case PasswordClass::kDigitsOrLetters: return digit || letter;
  }
  return false;
}

Result<std::string> GeneratePassword(int length, PasswordClass cls) {
  const std::string_view alphabet = Alphabet(cls);
  if (alphabet.empty()) return Outcome::Refused(Status::kRefused, "未知的字符类别");
  const std::size_t wanted =
      static_cast<std::size_t>(std::clamp(length, kMinPasswordLength, kLongestPassword));
  // Bytes at or above the largest multiple of the alphabet's size are
  // dropped, so every character is equally likely.
  const unsigned k = static_cast<unsigned>(alphabet.size());
  const unsigned limit = 256u - 256u % k;
  std::array<std::uint8_t, 64> pool{};
  try {
    std::string result;
    result.reserve(wanted);
    while (result.size() < wanted) {
      SystemRandomBytes(pool.data(), pool.size());
      for (std::uint8_t b : pool) {
        if (b >= limit) continue;
        result.push_back(alphabet[b % k]);
        if (result.size() == wanted) break;
      }
    }
    crypto::SecureFill(pool.data(), 0, pool.size());
    return {Outcome::Done(), std::move(result)};
  } catch (...) {
    crypto::SecureFill(pool.data(), 0, pool.size());
    return FailureOfCurrentException();
  }
}

std::string ReverseString(std::string_view text) {
  // Cut the text into characters: a valid UTF-8 sequence is one piece, any
  // other byte a piece of its own. Then put the pieces in reverse order.
  std::string out(text.size(), '\0');
  std::size_t end = text.size();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t len = 1;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
    if (len > 1) {
      bool ok = i + len <= text.size();
      for (std::size_t k = 1; ok && k < len; ++k) {
        ok = (static_cast<std::uint8_t>(text[i + k]) & 0xC0) == 0x80;
      }
      if (ok) {  // no overlong forms, surrogates or values past U+10FFFF
        const auto second = static_cast<std::uint8_t>(text[i + 1]);
        if (lead == 0xE0 && second < 0xA0) ok = false;
        if (lead == 0xED && second > 0x9F) ok = false;
        if (lead == 0xF0 && second < 0x90) ok = false;
        if (lead == 0xF4 && second > 0x8F) ok = false;
      }
      if (!ok) len = 1;
    }
    end -= len;
    text.copy(out.data() + end, len, i);
    i += len;
  }
  return out;
}

std::string_view SavedPasswordHeader() noexcept { return {kHeader, sizeof kHeader - 1}; }

Outcome SavePassword(const std::string& fileName, std::string_view password) {
  try {
    std::optional<std::string> gbk = Utf8ToGbk(password);
    if (!gbk) return Outcome::Failed("密码含有无法以 GBK 保存的字符");
    SecretString text(SavedPasswordHeader());
    text.text += *gbk;
    Wipe(*gbk);
    return SaveStringToFile(fileName, text.View());
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace quelda::tools
