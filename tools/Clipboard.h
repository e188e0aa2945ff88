// The saved-clipboard file: one list of tagged values, one record per
// clipboard format (number, registered name, size, raw bytes). The program
// writes it and never reads it back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/Outcome.h"

namespace quelda::tools {

// Format numbers of the records. Text comes first as the 8-bit code-page form
// (1) and the UTF-16LE form (13); every other clipboard type is numbered from
// 0xC000 upward in the order the clipboard lists it.
inline constexpr std::uint32_t kClipboardText = 1;
inline constexpr std::uint32_t kClipboardUnicodeText = 13;
inline constexpr std::uint32_t kFirstRegisteredFormat = 0xC000;
inline constexpr std::size_t kMaxFormatNameLength = 128;

struct ClipboardFormat {
  std::uint32_t number = 0;
  std::string name;  // UTF-8; empty for the two text formats
  std::string data;  // the raw bytes
};

// The value codings, appended to `out` (all numbers little-endian).
// Integer: 02 + 1 byte, 03 + 2, 04 + 4 or 13 + 8 bytes, whichever row first
// holds the value. String (UTF-8): plain ASCII as 06 + 1-byte length (up to
// 255) or 0C + 4-byte length; any other text as 14 + 4-byte length + UTF-8.
void PutInteger(std::string& out, std::int64_t v);
void PutString(std::string& out, std::string_view utf8);

// The first `max` characters of a UTF-8 text (a character being one code
// point; a byte that starts no valid sequence counts as one).
std::string_view CutCharacters(std::string_view utf8, std::size_t max) noexcept;

// The whole file: 01, then for each format with data, in order, its number,
// its name cut to 128 characters, its size and its bytes, then 00. Formats
// whose data is empty write no record, so an empty clipboard is 01 00.
std::string EncodeClipboard(const std::vector<ClipboardFormat>& formats);

// The clipboard's text forms: GBK bytes (a character GBK has no code for
// becomes "?") and UTF-16LE, each with its terminating zero.
std::string ClipboardTextBytes(std::string_view utf8);
std::string ClipboardUnicodeTextBytes(std::u16string_view text);

// Encodes the formats and writes the file (created, or emptied when it
// exists). kFailed with the create-failure or write-failure text.
Outcome SaveClipboardFile(const std::string& fileName, const std::vector<ClipboardFormat>& formats);

}  // namespace quelda::tools
