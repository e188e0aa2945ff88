/*
 * Tests the clipboard file encoder. PutInteger and PutString write tagged values, and
 * EncodeClipboard writes a list of format records. ClipboardTextBytes, ClipboardUnicodeTextBytes
 * and CutCharacters prepare the text and names that go into those records. SaveClipboardFile
 * writes the encoding to disk, or reports why it could not create the file. Expected bytes are
 * built with Bytes and compared whole.
 */
#include "tools/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

// Each int becomes one char, so values from 0x80 keep their high bit in the string.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Each value takes the narrowest form its signed range allows. 127 and -128 fit one byte, 128 and
// -129 need two, 32768 needs four, and 0x80000000 needs eight, little-endian after the leading tag
// byte.
TEST(ClipboardFile, IntegersTakeTheFirstCodingThatHoldsTheValue) {
  const struct {
    std::int64_t value;
    std::string bytes;
  } cases[] = {
      {0, Bytes({0x02, 0x00})},
      {1, Bytes({0x02, 0x01})},
      {100, Bytes({0x02, 0x64})},
      {127, Bytes({0x02, 0x7F})},
      {-128, Bytes({0x02, 0x80})},
      {128, Bytes({0x03, 0x80, 0x00})},
      {200, Bytes({0x03, 0xC8, 0x00})},
      {-129, Bytes({0x03, 0x7F, 0xFF})},
      {32767, Bytes({0x03, 0xFF, 0x7F})},
      {32768, Bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
      {0xC000, Bytes({0x04, 0x00, 0xC0, 0x00, 0x00})},
      {-32769, Bytes({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
      {INT32_MAX, Bytes({0x04, 0xFF, 0xFF, 0xFF, 0x7F})},
      {INT64_C(0x80000000), Bytes({0x13, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0})},
      {INT64_C(-2147483649), Bytes({0x13, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    std::string out;
    PutInteger(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

// ASCII strings of up to 255 bytes take a one-byte length, and 256 bytes need the four-byte length
// form. Non-ASCII text takes the UTF-8 form, whose length counts bytes: nine for three CJK
// characters.
TEST(ClipboardFile, StringsAreShortAsciiLongAsciiOrUtf8) {
  const std::string a255(255, 'a'), a256(256, 'a');
  const struct {
    std::string text;
    std::string head;
  } cases[] = {
      {"", Bytes({0x06, 0x00})},
      {"text/html", Bytes({0x06, 0x09})},
      {a255, Bytes({0x06, 0xFF})},
      {a256, Bytes({0x0C, 0x00, 0x01, 0x00, 0x00})},
      {"剪贴板", Bytes({0x14, 0x09, 0x00, 0x00, 0x00})},  // nine UTF-8 bytes
  };
  for (const auto& c : cases) {
    std::string out;
    PutString(out, c.text);
    // In every form, the head is followed by the text bytes unchanged.
    EXPECT_EQ(out, c.head + c.text) << c.text;
  }
}

TEST(ClipboardFile, AnEmptyClipboardIsAListWithNoRecords) {
  // An empty clipboard is only the two framing bytes, one before the records and the zero after
  // them.
  EXPECT_EQ(EncodeClipboard({}), Bytes({0x01, 0x00}));
  // A format without data writes no record.
  EXPECT_EQ(EncodeClipboard({{0xC000, "text/html", ""}}), Bytes({0x01, 0x00}));
}

TEST(ClipboardFile, RecordsCarryNumberNameSizeAndBytesInOrder) {
  const std::string block200(200, 'x'), block100(100, 'y');
  // The fourth format has no data, so the expected bytes hold no record for it. The two text
  // formats carry empty names.
  const std::vector<ClipboardFormat> formats = {
      {kClipboardText, "", ClipboardTextBytes("abc")},
      {kClipboardUnicodeText, "", ClipboardUnicodeTextBytes(u"abc")},
      {0xC000, "Rich Format", block200},
      {0xC001, "application/x-empty", ""},
      {0xC002, "image/png", block100},
  };
  // One line per record.
  // clang-format off
  const std::string expected =
      Bytes({0x01}) +
      Bytes({0x02, 0x01, 0x06, 0x00, 0x02, 0x04}) + std::string("abc\0", 4) +
      Bytes({0x02, 0x0D, 0x06, 0x00, 0x02, 0x08}) + std::string("a\0b\0c\0\0\0", 8) +
      Bytes({0x04, 0x00, 0xC0, 0x00, 0x00, 0x06, 0x0B}) + "Rich Format" +
      Bytes({0x03, 0xC8, 0x00}) + block200 +
      Bytes({0x04, 0x02, 0xC0, 0x00, 0x00, 0x06, 0x09}) + "image/png" +
      Bytes({0x02, 0x64}) + block100 +
      Bytes({0x00});
  // clang-format on
  EXPECT_EQ(EncodeClipboard(formats), expected);
}

TEST(ClipboardFile, NamesAreCutTo128Characters) {
  const std::string ascii = "application/" + std::string(200, 'a');
  std::string chinese;
  for (int i = 0; i < 130; ++i) chinese += "字";
  // The name is 212 characters long. It is cut to its first 128, and its length byte becomes 0x80.
  EXPECT_EQ(EncodeClipboard({{0xC000, ascii, "d"}}), Bytes({0x01, 0x04, 0x00, 0xC0, 0x00, 0x00, 0x06, 0x80}) +
                                                         ascii.substr(0, 128) + Bytes({0x02, 0x01}) + "d" +
                                                         Bytes({0x00}));
  // CutCharacters counts characters, not bytes, so 130 three-byte characters cut to 128 leave 384
  // bytes.
  EXPECT_EQ(CutCharacters(chinese, 128).size(), 3u * 128);
  // A string shorter than the limit comes back unchanged.
  EXPECT_EQ(CutCharacters("ab", 128), "ab");
}

TEST(ClipboardFile, TextFormsEndInZeroAndMarkWhatGbkLacks) {
  const struct {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"", std::string(1, '\0')},
      {"abc", std::string("abc\0", 4)},
      {"清空", Bytes({0xC7, 0xE5, 0xBF, 0xD5, 0x00})},
      {"a😀b", std::string("a?b\0", 4)},     // no GBK code for an emoji
      {"x\xFFy", std::string("x?y\0", 4)},  // not UTF-8
      {"한a", std::string("?a\0", 3)},      // Hangul syllables are not in GBK
  };
  // The GBK form ends in one zero byte. Each character GBK lacks, and each byte sequence that is
  // not UTF-8, becomes a single '?'.
  for (const auto& c : cases) EXPECT_EQ(ClipboardTextBytes(c.utf8), c.gbk) << c.utf8;
  // The Unicode form is UTF-16 little-endian, ending in a two-byte zero.
  EXPECT_EQ(ClipboardUnicodeTextBytes(u"清a"), Bytes({0x05, 0x6E, 'a', 0x00, 0x00, 0x00}));
}

TEST(ClipboardFile, SavingReplacesTheFileOrReportsTheCreateFailure) {
  test::TempDir tmp;
  const std::string file = tmp / "clip.txt";
  // The old file is longer than the new encoding, so an exact match shows the old file was
  // replaced, not just overwritten at its start.
  test::WriteFile(file, "an older, longer file");
  EXPECT_TRUE(SaveClipboardFile(file, {}).Ok());
  EXPECT_EQ(test::ReadFile(file), Bytes({0x01, 0x00}));
  const std::string missing = tmp / "no/such/folder.txt";
  const Outcome failed = SaveClipboardFile(missing, {});
  EXPECT_EQ(failed.status, Status::kFailed);
  // The failure text quotes the path and gives the reason the create failed.
  EXPECT_EQ(failed.text, "无法创建文件 \"" + missing + "\". 文件未找到");
}

}  // namespace
}  // namespace quelda::tools
