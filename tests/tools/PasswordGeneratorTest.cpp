#include "tools/PasswordGenerator.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

TEST(PasswordGeneratorTest, ClassesAndClampedLengths) {
  struct Case {
    int length;
    PasswordClass cls;
    std::size_t size;
  } cases[] = {
      {10, PasswordClass::kLetters, 10},        {3, PasswordClass::kDigits, 3},
      {20, PasswordClass::kDigitsOrLetters, 20}, {0, PasswordClass::kLetters, 3},
      {-7, PasswordClass::kDigits, 3},           {2, PasswordClass::kDigits, 3},
      {21, PasswordClass::kLetters, 21},         {1 << 30, PasswordClass::kDigitsOrLetters, 999},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 50; ++round) {
      const Result<std::string> r = GeneratePassword(c.length, c.cls);
      ASSERT_TRUE(r.Ok()) << r.text;
      const std::string& p = r.value;
      ASSERT_EQ(p.size(), c.size) << c.length;
      for (char ch : p) {
        ASSERT_TRUE(IsPasswordChar(c.cls, static_cast<std::uint8_t>(ch))) << p;
      }
    }
  }
}

TEST(PasswordGeneratorTest, AcceptedBytes) {
  for (int b = 0; b < 256; ++b) {
    const bool digit = b >= '0' && b <= '9';
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const auto u = static_cast<std::uint8_t>(b);
    EXPECT_EQ(IsPasswordChar(PasswordClass::kDigits, u), digit) << b;
    EXPECT_EQ(IsPasswordChar(PasswordClass::kLetters, u), letter) << b;
    EXPECT_EQ(IsPasswordChar(PasswordClass::kDigitsOrLetters, u), digit || letter) << b;
  }
}

// Every accepted character turns up with about equal frequency: no bias from
// a modulo, none from a clock. Each count is binomial with mean 4000 and
// σ ≈ 63, so 3650..4350 fails only for a broken generator; taking bytes
// modulo 62 would give the first eight characters about 4840.
TEST(PasswordGeneratorTest, CharactersAreUniform) {
  std::array<int, 256> counts{};
  for (int i = 0; i < 62 * 4000 / 20; ++i) {
    for (char ch : GeneratePassword(20, PasswordClass::kDigitsOrLetters).value) {
      ++counts[static_cast<std::uint8_t>(ch)];
    }
  }
  for (int b = 0; b < 256; ++b) {
    if (IsPasswordChar(PasswordClass::kDigitsOrLetters, static_cast<std::uint8_t>(b))) {
      EXPECT_GT(counts[b], 3650) << static_cast<char>(b);
      EXPECT_LT(counts[b], 4350) << static_cast<char>(b);
    }
  }
  // Passwords made back to back are not alike.
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(GeneratePassword(10, PasswordClass::kLetters).value);
  EXPECT_EQ(seen.size(), 100u);
}

TEST(PasswordGeneratorTest, AValueThatIsNoClassIsRefused) {
  const Result<std::string> r = GeneratePassword(10, static_cast<PasswordClass>(7));
  EXPECT_EQ(r.status, Status::kRefused);
  EXPECT_EQ(r.value, "");
}

TEST(PasswordGeneratorTest, Reverse) {
  struct Case {
    std::string text, reversed;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"abC12", "21Cba"},
      {"ab密码", "码密ba"},                  // characters stay whole
      {"x\xFFy", "y\xFFx"},                  // a stray byte on its own
      {"\xE5\xAF" "a", "a\xAF\xE5"},        // a cut-off character byte by byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReverseString(c.text), c.reversed) << c.text;
    EXPECT_EQ(ReverseString(ReverseString(c.text)), c.text) << c.text;
  }
}

class SavedPasswordTest : public test::FolderTest {};

TEST_F(SavedPasswordTest, HeaderThenPasswordBytes) {
  const std::string header =
      "Quelda\xB5\xC4\xC3\xDC\xC2\xEB\xB6\xCC\xD3\xEF\xA3\xBA\r";
  ASSERT_EQ(header.size(), 19u);
  EXPECT_EQ(SavedPasswordHeader(), header);

  const std::string file = (dir_ / "pw.txt").string();
  ASSERT_TRUE(SavePassword(file, "x7Q").Ok());
  EXPECT_EQ(test::ReadFile(file), header + "x7Q");
  EXPECT_EQ(fs::file_size(file), 22u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file is its owner's only

  // An existing file is replaced, and whatever its bits were, a password
  // is its owner's only.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(SavePassword(file, "").Ok());
  EXPECT_EQ(test::ReadFile(file), header);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(SavePassword(file, "密").Ok());  // text typed by the user is stored in GBK
  EXPECT_EQ(test::ReadFile(file), header + "\xC3\xDC");
}

TEST_F(SavedPasswordTest, Failures) {
  const std::string file = (dir_ / "pw.txt").string();
  Outcome r = SavePassword(file, "\xF0\x9F\x98\x80");  // not in GBK
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "密码含有无法以 GBK 保存的字符");
  EXPECT_FALSE(fs::exists(file));
  r = SavePassword("/dev/full", "x");  // the saving's own failures pass through
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "磁盘已满");
}

}  // namespace
}  // namespace quelda::tools
