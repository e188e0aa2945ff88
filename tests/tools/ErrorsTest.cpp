/*
 * Checks the error texts and codes. IoErrorText maps a numeric I/O code to a message. IoErrorCode
 * maps an errno to such a code. IoError::FromErrno builds an exception whose what() text comes
 * from that code. WithFullStop appends a '.' by the rule the cases show, and
 * FailureOfCurrentException turns the exception being handled into a failed Outcome with a text.
 */
#include "tools/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Errors, TextsByCodeAndErrno) {
  EXPECT_EQ(IoErrorText(2), "文件未找到");
  EXPECT_EQ(IoErrorText(3), "无效的文件名");
  EXPECT_EQ(IoErrorText(4), "打开的文件过多");
  EXPECT_EQ(IoErrorText(5), "文件存取被拒");
  EXPECT_EQ(IoErrorText(100), "读取超过文件尾");
  EXPECT_EQ(IoErrorText(101), "磁盘已满");
  EXPECT_EQ(IoErrorText(106), "无效的数字输入");
  // A code without a text of its own gets a numbered text, here for 32.
  EXPECT_EQ(IoErrorText(32), "Ｉ/Ｏ错误32！");

  EXPECT_EQ(IoErrorCode(ENOENT), 2);
  EXPECT_EQ(IoErrorCode(ENAMETOOLONG), 3);
  EXPECT_EQ(IoErrorCode(EMFILE), 4);
  EXPECT_EQ(IoErrorCode(EACCES), 5);
  EXPECT_EQ(IoErrorCode(EROFS), 5);
  EXPECT_EQ(IoErrorCode(ENOSPC), 101);
  // IoErrorCode folds EIO into code 5, as it does EACCES and EROFS, yet FromErrno below does not
  // give EIO the code-5 text.
  EXPECT_EQ(IoErrorCode(EIO), 5);
  // An unmapped errno is shown by number, even where the number has a text.
  EXPECT_STREQ(IoError::FromErrno(EIO).what(), "Ｉ/Ｏ错误5！");  // EIO is 5 on Linux
  EXPECT_STREQ(IoError::FromErrno(EACCES).what(), "文件存取被拒");
  EXPECT_STREQ(IoError::FromErrno(ENOENT).what(), "文件未找到");
  // FromErrno keeps the mapped code, so ENOSPC gives 101 from Code().
  EXPECT_EQ(IoError::FromErrno(ENOSPC).Code(), 101);
}

TEST(Errors, FullStopRule) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"读取超过文件尾", "读取超过文件尾."},
      {"Ｉ/Ｏ错误32！", "Ｉ/Ｏ错误32！."},
      {"abc", "abc."},
      {"abc1", "abc1."},
      {"done.", "done."},
      {"stop!", "stop!"},
      {"trailing ", "trailing "},
      {"dash-", "dash-"},
      {"slash/", "slash/."},
      {"", ""},
  };
  // A '.' follows letters, digits, CJK text, a full-width '！' and a '/'. It is not added after
  // '.', '!', a space or '-', and an empty text stays empty.
  for (const auto& c : cases) EXPECT_EQ(WithFullStop(c.in), c.out) << c.in;
}

TEST(Errors, FailureOfTheExceptionBeingHandled) {
  // Throws the given value and converts it inside the catch block, because
  // FailureOfCurrentException reads the exception in flight.
  const auto failureOf = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return FailureOfCurrentException();
    }
  };
  const Outcome cases[] = {
      failureOf(Error("流读取错误")),
      failureOf(IoError(kDiskFull)),
      failureOf(std::bad_alloc()),
      failureOf(std::runtime_error("odd")),
      failureOf(42),
  };
  // Texts match the cases by index. Project errors keep their own text, a runtime_error gives its
  // what(), and bad_alloc and the thrown int get fixed texts.
  const char* texts[] = {"流读取错误", "磁盘已满", "内存不足", "odd", "未知错误"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].status, Status::kFailed) << i;
    EXPECT_EQ(cases[i].text, texts[i]) << i;
  }
}

}  // namespace
}  // namespace quelda::tools
