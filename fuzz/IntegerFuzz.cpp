// Integer text: StrToInt and TryStrToInt agree with each other and with a
// plain reading of the rule (blanks, a sign, decimal or "$" hexadecimal
// digits, nothing after, within 32 bits), on any bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "tools/Errors.h"
#include "tools/Text.h"

namespace {

std::optional<std::int32_t> Reference(std::string_view t) {
  std::size_t i = t.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  const bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  const std::string_view digits = t.substr(i);
  if (digits.empty()) return std::nullopt;
  const std::string_view allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
  // Leading zeros do not count towards the range.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  if (digits.size() - first > (hex ? 8u : 10u)) return std::nullopt;
  const std::int64_t magnitude = std::stoll(std::string(digits.substr(first)), nullptr, hex ? 16 : 10);
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  FUZZ_CHECK(quelda::tools::TryStrToInt(text) == expected);
  try {
    const std::int32_t v = quelda::tools::StrToInt(text);
    FUZZ_CHECK(expected && v == *expected);
  } catch (const quelda::tools::ConvertError& e) {
    FUZZ_CHECK(!expected);
    // what() ends at a zero byte; the text before it is quoted whole.
    const std::string message = "'" + std::string(text) + "' 并非有效的整数值";
    FUZZ_CHECK(std::string_view(e.what()) == message.c_str());
  }
  return 0;
}
