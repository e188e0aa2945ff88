// The errors of the file tools and the texts the user is shown for them:
// input/output error codes and errno values, integer-conversion errors, the
// error box's full stop, and the failure Outcome of an exception.
//
// Every text here is UTF-8.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/Outcome.h"

namespace quelda::tools {

// A failure with the text the user is shown (UTF-8, without the full stop the
// error box adds; see WithFullStop).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input/output error codes with texts of their own.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFileName = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;

// The text of an input/output error code: "文件未找到", "无效的文件名",
// "打开的文件过多", "文件存取被拒", "读取超过文件尾", "磁盘已满",
// "无效的数字输入", any other code "Ｉ/Ｏ错误%d！".
std::string IoErrorText(int code);

// The input/output error code for an errno value: ENOENT 2; ENOTDIR,
// ENAMETOOLONG, ELOOP, EINVAL, EILSEQ 3; EMFILE, ENFILE 4; EACCES, EPERM,
// EROFS, EISDIR, ETXTBSY, EBUSY 5; ENOSPC, EDQUOT, EFBIG 101; any other errno
// is its own code.
int IoErrorCode(int err) noexcept;

// The text for an errno value: that of the mapped code above, otherwise
// "Ｉ/Ｏ错误%d！" with the errno value (even where it equals one of the
// codes with a text of their own: EIO, 5, is "Ｉ/Ｏ错误5！").
std::string ErrnoErrorText(int err);

// A failed read, write, open or close.
class IoError : public Error {
 public:
  // what() is IoErrorText(code).
  explicit IoError(int code);
  // Code() is IoErrorCode(err), what() is ErrnoErrorText(err).
  static IoError FromErrno(int err);
  int Code() const noexcept { return fCode; }

 private:
  IoError(int code, const std::string& text) : Error(text), fCode(code) {}
  int fCode;
};

// A text that is not an integer: "'%s' 并非有效的整数值".
class ConvertError : public Error {
 public:
  explicit ConvertError(std::string_view text);
};

// The application's error box appends "." to a text unless its last
// character sorts at or before "." (texts ending in ".", "!", a blank or
// nothing are kept; Chinese characters, letters and digits get one).
std::string WithFullStop(std::string_view text);

// The kFailed outcome of the exception being handled, for the catch (...) at
// the edge of an operation: an Error's own text, "内存不足" when memory ran
// out, the text of any other exception; kCancelled for Interrupted
// (tools/Interrupt.h). Call only inside a handler.
Outcome FailureOfCurrentException() noexcept;

}  // namespace quelda::tools
