/*
 * Builds the saved-clipboard file as a byte string. Integers and strings are appended as tagged
 * little-endian values. EncodeClipboard frames one record per non-empty format between a begin
 * byte and an end byte. Text is converted to GBK through iconv or to UTF-16LE. SaveClipboardFile
 * writes the encoded result to the named file.
 */
#include "tools/Clipboard.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "tools/Errors.h"
#include "tools/ReplacingFile.h"
#include "tools/Text.h"

namespace quelda::tools {
namespace {

constexpr char kListBegin = 0x01;
constexpr char kListEnd = 0x00;

// Emits the low `bytes` bytes, least significant first: 0x1234 with 2 gives 34 12.
void PutLittleEndian(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Length of the UTF-8 sequence that starts at s[i], or 1 for a byte that
// starts none.
std::size_t SequenceLength(std::string_view s, std::size_t i) noexcept {
  // Leads C0, C1, F5–FF and stray continuation bytes count as length 1, as does a sequence that is
  // cut off or has a bad continuation byte. For example, C3 A9 gives 2.
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    len = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    len = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    len = 4;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

}  // namespace

void PutInteger(std::string& out, std::int64_t v) {
  // Two's complement, so the low bytes of a negative value keep its sign: -2 gives 02 FE.
  const auto u = static_cast<std::uint64_t>(v);
  if (v >= -128 && v <= 127) {
    out.push_back(0x02);
    PutLittleEndian(out, u, 1);
  } else if (v >= -32768 && v <= 32767) {
    out.push_back(0x03);
    PutLittleEndian(out, u, 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    out.push_back(0x04);
    PutLittleEndian(out, u, 4);
  } else {
    out.push_back(0x13);
    PutLittleEndian(out, u, 8);
  }
}

void PutString(std::string& out, std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // A 300-byte ASCII string overflows the 1-byte length and becomes 0C 2C 01 00 00 followed by the
  // bytes.
  if (ascii && utf8.size() <= 255) {
    out.push_back(0x06);
    PutLittleEndian(out, utf8.size(), 1);
  } else {
    out.push_back(ascii ? 0x0C : 0x14);
    PutLittleEndian(out, utf8.size(), 4);
  }
  out.append(utf8);
}

std::string_view CutCharacters(std::string_view utf8, std::size_t max) noexcept {
  std::size_t i = 0;
  // Each step advances at least one byte, so the loop ends; max 0 gives an empty view.
  for (std::size_t n = 0; n < max && i < utf8.size(); ++n) i += SequenceLength(utf8, i);
  return utf8.substr(0, i);
}

std::string EncodeClipboard(const std::vector<ClipboardFormat>& formats) {
  std::string out(1, kListBegin);
  for (const ClipboardFormat& f : formats) {
    if (f.data.empty()) continue;
    PutInteger(out, f.number);
    PutString(out, CutCharacters(f.name, kMaxFormatNameLength));
    PutInteger(out, static_cast<std::int64_t>(f.data.size()));
    out += f.data;
  }
  out.push_back(kListEnd);
  return out;
}

std::string ClipboardTextBytes(std::string_view utf8) {
  std::string out;
  iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Error("GBK conversion is not available");
  // Twice the input plus one byte leaves room for every GBK output and each '?'.
  out.resize(utf8.size() * 2 + 1);
  char* src = const_cast<char*>(utf8.data());
  std::size_t srcLeft = utf8.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: GBK is never longer than UTF-8 times 2
    // A character GBK lacks, or bytes that are not UTF-8: one "?" for it.
    const std::size_t at = utf8.size() - srcLeft;
    const std::size_t skip = SequenceLength(utf8, at);
    src += skip;
    srcLeft -= skip;
    *dst++ = '?';
    --dstLeft;
    // The shift state is reset after a skip so conversion starts fresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  // The output is shrunk to the bytes actually written before the terminator is added.
  out.resize(out.size() - dstLeft);
  out.push_back('\0');
  return out;
}

std::string ClipboardUnicodeTextBytes(std::u16string_view text) {
  std::string out;
  out.reserve(2 * text.size() + 2);
  // UTF-16 code units are written low byte first, with surrogate pairs passed through as two
  // units.
  for (char16_t c : text) PutLittleEndian(out, c, 2);
  out.append(2, '\0');
  return out;
}

Outcome SaveClipboardFile(const std::string& fileName, const std::vector<ClipboardFormat>& formats) {
  return SaveStringToFile(fileName, EncodeClipboard(formats));
}

}  // namespace quelda::tools
