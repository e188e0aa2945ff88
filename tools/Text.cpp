/*
 * Text helpers for the file tools: WithLineFeeds folds line breaks to LF, TrimBlanks cuts bytes up
 * to 0x20 from both ends, Convert runs iconv between UTF-8 and CP936 and zeroes any bytes it
 * discards, and TryStrToInt parses decimal or "$"-hex integer text into 32 bits, with StrToInt
 * throwing where it returns nullopt.
 */
#include "tools/Text.h"

#include <iconv.h>

#include "crypto/CryptoBase.h"
#include "tools/Errors.h"
#include "tools/Secret.h"

namespace quelda::tools {

std::string WithLineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skipping the LF of a CR LF pair keeps it one break: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

std::optional<std::string> Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 2 + 4, '\0');  // GBK <-> UTF-8 grows at most 3/2
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // Success needs every input byte consumed and the final flush call (null input) to succeed;
  // running out of output space also fails, giving nullopt.
  const bool ok = r != static_cast<std::size_t>(-1) && srcLeft == 0 &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  const std::size_t used = out.size() - dstLeft;
  if (!ok) {
    // Even partial output may hold passphrase bytes, so it is wiped before being dropped.
    Wipe(out);
    return std::nullopt;
  }
  // Shrink in place: no copy of the (possibly secret) bytes is left behind.
  crypto::SecureFill(out.data() + used, 0, out.size() - used);
  out.resize(used);
  return out;
}

}  // namespace

std::optional<std::string> Utf8ToGbk(std::string_view utf8) { return Convert("CP936", "UTF-8", utf8); }
std::optional<std::string> GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "CP936", gbk); }

std::optional<std::int32_t> TryStrToInt(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // A bare sign or a lone "$" with no digit after it, and an empty text, give nullopt.
  if (i == text.size()) return std::nullopt;
  // A negative value may reach 2^31, so "-2147483648" parses; a positive one stops at 2^31 - 1.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    unsigned digit;
    if (ch >= '0' && ch <= '9')
      digit = static_cast<unsigned>(ch - '0');
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      digit = static_cast<unsigned>(ch - 'a' + 10);
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      digit = static_cast<unsigned>(ch - 'A' + 10);
    else
      return std::nullopt;
    value = value * base + digit;
    // Checking after every digit keeps value under 2^31 before each multiply, so the 64-bit sum
    // never overflows; "$FF" gives 255, "-$10" gives -16.
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

std::int32_t StrToInt(std::string_view text) {
  if (auto v = TryStrToInt(text)) return *v;
  throw ConvertError(text);
}

}  // namespace quelda::tools
