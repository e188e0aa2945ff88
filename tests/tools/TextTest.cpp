/*
 * Tests the text helpers: conversion between UTF-8 and GBK, line-break and blank handling, and the
 * two integer parsers, TryStrToInt returning nullopt and StrToInt throwing ConvertError for the
 * same bad inputs.
 */
#include "tools/Text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Text, GbkBothWays) {
  EXPECT_EQ(Utf8ToGbk("abc"), "abc");
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(Utf8ToGbk("中文"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(Utf8ToGbk("€"), "\x80");  // code page 936 has the euro sign
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"), "中文");
  // The conversion gives nullopt both when a character has no GBK form and when the input is not
  // valid UTF-8.
  EXPECT_EQ(Utf8ToGbk("😀"), std::nullopt);         // no GBK form
  EXPECT_EQ(Utf8ToGbk("\xFF\xFE"), std::nullopt);  // not UTF-8
  EXPECT_EQ(Utf8ToGbk("a中"), "a\xD6\xD0");
  // A long ASCII run ahead of a multibyte character must still convert whole.
  const std::string long_text(10000, 'x');
  EXPECT_EQ(Utf8ToGbk(long_text + "中"), long_text + "\xD6\xD0");
}

TEST(Text, LineFeedsAndBlanks) {
  const struct {
    const char* in;
    const char* out;
  } breaks[] = {
      {"", ""},         {"a\rb", "a\nb"},       {"a\r\nb", "a\nb"},
      {"a\nb", "a\nb"}, {"\r\r\n\n", "\n\n\n"}, {"end\r", "end\n"},
  };
  // A lone CR and a CRLF each become one LF: "\r\r\n\n" is a lone CR, a CRLF and an LF, so three
  // LFs.
  for (const auto& c : breaks) EXPECT_EQ(WithLineFeeds(c.in), c.out) << c.in;

  EXPECT_EQ(TrimBlanks("\t x y \r\n"), "x y");
  // Control bytes up to 0x1F count as blanks along with space, so a string of only those trims to
  // empty.
  EXPECT_EQ(TrimBlanks(" \x01\x1F "), "");
  EXPECT_EQ(TrimBlanks("中"), "中");
}

TEST(Text, IntegerText) {
  const struct {
    const char* text;
    std::int32_t value;
  } good[] = {
      {"0", 0},
      {"42", 42},
      {"  42", 42},
      {"-42", -42},
      {"+7", 7},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"007", 7},
  };
  for (const auto& c : good) {
    EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  }
  // Leading spaces are accepted but trailing ones are not; values must fit int32, and "$80000000"
  // is refused although it fits 32 bits unsigned.
  const char* bad[] = {"",          " ",    "-",          "$",           "12a",
                       "42 ",       "4 2",  "2147483648", "-2147483649", "$80000000",
                       "$FFFFFFFF", "0x10", "1.5",        "--1",         "99999999999999999999"};
  for (const char* text : bad) {
    EXPECT_EQ(TryStrToInt(text), std::nullopt) << text;
    try {
      StrToInt(text);
      ADD_FAILURE() << text;
    } catch (const ConvertError& e) {
      // The message quotes the input text as given.
      EXPECT_EQ(e.what(), std::string("'").append(text).append("' 并非有效的整数值"));
    }
  }
}

}  // namespace
}  // namespace quelda::tools
