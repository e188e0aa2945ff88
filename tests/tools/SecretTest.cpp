#include "tools/Secret.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every byte a secret owned is zero once it has moved on: a short text lives
// inside the string object itself, so the bytes past its new length count too.
TEST(SecretString, LeavesNoCopyBehind) {
  const auto allZero = [](const std::string& s) {
    const std::string_view owned(s.data(), s.capacity());
    return owned.find_first_not_of('\0') == std::string_view::npos;
  };
  for (const std::string& text : {std::string("short"), std::string(100, 's')}) {
    std::string source = text;
    SecretString taken(std::move(source));
    EXPECT_EQ(taken.View(), text);
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(allZero(source));

    SecretString moved(std::move(taken));
    EXPECT_EQ(moved.View(), text);
    EXPECT_TRUE(taken.Empty());
    EXPECT_TRUE(allZero(taken.text));

    SecretString assigned("old secret");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.View(), text);
    EXPECT_TRUE(allZero(moved.text));

    const SecretString copy = assigned;  // a copy is a secret of its own
    EXPECT_EQ(copy.View(), text);
    EXPECT_EQ(assigned.View(), text);
  }
}

}  // namespace
}  // namespace quelda::tools
