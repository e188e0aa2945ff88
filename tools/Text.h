// Text conversions of the file tools: line breaks and blanks, the code page
// in which passphrases and stored names are kept (GBK), and integer text.
//
// Every text here is UTF-8; GBK bytes appear only where bytes are stored or
// hashed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelda::tools {

// A text with its line breaks ("\r", "\r\n", "\n") as "\n": the tools'
// texts break lines with "\r" as the window's message boxes do, a terminal
// or a text widget wants "\n".
std::string WithLineFeeds(std::string_view text);

// Removes blanks and control characters (bytes up to 0x20) at both ends.
std::string_view TrimBlanks(std::string_view text) noexcept;

// UTF-8 to code page 936 (GBK) and back. nullopt when the text is not valid
// UTF-8 / GBK or holds a character the other side cannot represent.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// A text as a signed 32-bit integer: leading blanks, an optional "+" or "-",
// then decimal digits or "$" and hexadecimal digits (either case); nothing may
// follow. An empty text, a missing digit or a value outside the 32-bit range
// throws ConvertError.
std::int32_t StrToInt(std::string_view text);
std::optional<std::int32_t> TryStrToInt(std::string_view text) noexcept;

}  // namespace quelda::tools
