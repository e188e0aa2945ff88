/*
 * Maps errno values to the program's I/O codes and those codes to user texts. It also builds the
 * IoError and ConvertError messages. FailureOfCurrentException turns the exception in flight into
 * an Outcome.
 */
#include "tools/Errors.h"

#include <cerrno>
#include <new>

#include "tools/Interrupt.h"

namespace quelda::tools {

std::string IoErrorText(int code) {
  switch (code) {
    case kFileNotFound: return "文件未找到";
    case kInvalidFileName: return "无效的文件名";
    case kTooManyOpenFiles: return "打开的文件过多";
    case kAccessDenied: return "文件存取被拒";
    case kReadBeyondEnd: return "读取超过文件尾";
    case kDiskFull: return "磁盘已满";
    case kInvalidNumericInput: return "无效的数字输入";
    default: return std::string("Ｉ/Ｏ错误").append(std::to_string(code)).append("！");
  }
}

// An errno without a mapping is returned unchanged, so codes and errno values share one number
// space.
int IoErrorCode(int err) noexcept {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EILSEQ: return kInvalidFileName;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    default: return err;
  }
}

namespace {

// ENOENT counts as mapped even if kFileNotFound has the same number.
bool IsMapped(int err) noexcept {
  const int code = IoErrorCode(err);
  return code != err || err == ENOENT;
}

}  // namespace

std::string ErrnoErrorText(int err) {
  // An unmapped errno always gets the generic text, even when its number matches one of the
  // program's codes.
  if (IsMapped(err)) return IoErrorText(IoErrorCode(err));
  return std::string("Ｉ/Ｏ错误").append(std::to_string(err)).append("！");
}

IoError::IoError(int code) : Error(IoErrorText(code)), fCode(code) {}

// The code is the mapped one, while the text is chosen from the raw errno.
IoError IoError::FromErrno(int err) { return IoError(IoErrorCode(err), ErrnoErrorText(err)); }

namespace {

std::string ConvertErrorText(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 24);
  s.append("'").append(text).append("' 并非有效的整数值");
  return s;
}

}  // namespace

ConvertError::ConvertError(std::string_view text) : Error(ConvertErrorText(text)) {}

std::string WithFullStop(std::string_view text) {
  std::string s(text);
  // A stop is added when the last byte sorts above '.': "abc" becomes "abc.", and a text ending in
  // a UTF-8 lead or continuation byte also gets one. A text ending in '.', '!', ')' or a space
  // gets none.
  if (!s.empty() && static_cast<unsigned char>(s.back()) > static_cast<unsigned char>('.')) s += '.';
  return s;
}

// Rethrows the current exception, so it must be called inside a catch handler. Interrupted is
// tested first and becomes Stopped, not Failed.
Outcome FailureOfCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const Interrupted&) {
      return Outcome::Stopped();  // the program is to stop: no failure to report
    } catch (const Error& e) {
      return Outcome::Failed(e.what());
    } catch (const std::bad_alloc&) {
      return Outcome::Failed("内存不足");
    } catch (const std::exception& e) {
      return Outcome::Failed(e.what());
    } catch (...) {
      return Outcome::Failed("未知错误");
    }
  } catch (...) {
    // Building the text itself failed (no memory): an empty kFailed.
    return Outcome{Status::kFailed, {}};
  }
}

}  // namespace quelda::tools
