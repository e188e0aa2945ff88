// Random passwords of a chosen length and character class, their reversal,
// and the saved-password file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/Outcome.h"

namespace quelda::tools {

// The accepted characters. The values are those the generator page has
// always used for its three option buttons.
enum class PasswordClass : int {
  kDigitsOrLetters = 2,  // 0-9, A-Z, a-z
  kDigits = 3,           // 0-9
  kLetters = 4,          // A-Z, a-z (the default)
};

inline constexpr int kMinPasswordLength = 3;
inline constexpr int kMaxPasswordLength = 20;
inline constexpr int kDefaultPasswordLength = 10;
// A length typed past the maximum and read before the box corrects it gives
// a longer password, up to this many characters.
inline constexpr int kLongestPassword = 999;

// Whether byte b belongs to the class.
bool IsPasswordChar(PasswordClass cls, std::uint8_t b) noexcept;

// A password of `length` characters clamped into 3..999, each drawn
// uniformly from the class by the operating system's cryptographic
// generator. kRefused for a value that is no class; kFailed with the error's
// text if that generator cannot be read.
Result<std::string> GeneratePassword(int length, PasswordClass cls);

// The text in reverse order. Multi-byte UTF-8 characters are kept whole (the
// order of characters is reversed, not that of their bytes); bytes that are
// not valid UTF-8 are reversed one by one.
std::string ReverseString(std::string_view text);

// The 19 bytes that open a saved password: "Quelda" + "的密码短语：" in GBK
// + a carriage return.
std::string_view SavedPasswordHeader() noexcept;

// Saves a password (UTF-8) behind the header, converted to GBK. kFailed
// with "密码含有无法以 GBK 保存的字符" when the text has characters GBK lacks
// (nothing is written), or as SaveStringToFile (tools/ReplacingFile.h).
Outcome SavePassword(const std::string& fileName, std::string_view password);

}  // namespace quelda::tools
