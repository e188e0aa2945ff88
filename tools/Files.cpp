/*
 * Splits paths, maps stream names to open descriptors and wraps POSIX descriptors in File. File's
 * open, read and write loops check for an interrupt, retry what RetryAfter accepts and throw
 * IoError built from errno. The stream functions at the end sit on File::Open and rethrow its
 * IoError as an Error whose text adds the action and the full path.
 */
#include "tools/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tools/Errors.h"
#include "tools/Interrupt.h"

namespace quelda::tools {

// Example: "a/b/c.txt" gives "a/b/", so NamePart gives "c.txt"; "c.txt" gives an empty folder
// part.
std::string_view FolderPart(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) noexcept { return path.substr(FolderPart(path).size()); }

std::string FolderOf(std::string_view path) {
  const std::string_view folder = FolderPart(path);
  // Examples: "c" gives ".", "/c" gives "/", and "a/b/c" gives "a/b".
  if (folder.empty()) return ".";
  if (folder.size() == 1) return "/";
  return std::string(folder.substr(0, folder.size() - 1));
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<int> StreamDescriptor(std::string_view path) noexcept {
  int fd = -1;
  if (path == "/dev/stdout") {
    fd = STDOUT_FILENO;
  } else if (path == "/dev/stderr") {
    fd = STDERR_FILENO;
  } else {
    for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
      if (!path.starts_with(prefix)) continue;
      const std::string_view digits = path.substr(prefix.size());
      // At most nine digits keeps the value below 10^9, so it fits an int; "/dev/fd/12" gives 12,
      // while "/dev/fd/" and "/dev/fd/1x" give nullopt.
      if (digits.empty() || digits.size() > 9 ||
          digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
      fd = 0;
      for (char c : digits) fd = fd * 10 + (c - '0');
    }
  }
  // fd is still -1 when no name matched; F_GETFD fails on a descriptor that is not open.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return std::nullopt;
  return fd;
}

File::File(File&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fFd >= 0) ::close(fFd);
    fFd = other.fFd;
    other.fFd = -1;
  }
  return *this;
}

File::~File() {
  if (fFd >= 0) ::close(fFd);
}

File File::Open(const std::string& path, int flags, unsigned mode) {
  if (path.empty()) throw IoError(kFileNotFound);
  ThrowIfInterrupted();
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  while (fd < 0 && RetryAfter(errno));
  if (fd < 0) throw IoError::FromErrno(errno);
  // The descriptor is owned from here, so it is closed if fstat fails or a folder is refused.
  File f(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw IoError::FromErrno(errno);
  // Opening a folder read-only succeeds in open(2), so only this check refuses it.
  if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
  return f;
}

File File::OpenRead(const std::string& path) { return Open(path, O_RDONLY); }

std::size_t File::Read(void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ThrowIfInterrupted();
    const ssize_t r = ::read(fFd, p + done, n - done);
    if (r < 0) {
      if (RetryAfter(errno)) continue;
      throw IoError::FromErrno(errno);
    }
    // A zero-byte read is the end of the file and ends the loop with what has been read so far.
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

void File::ReadExact(void* buffer, std::size_t n) {
  if (Read(buffer, n) != n) throw IoError(kReadBeyondEnd);
}

void File::Write(const void* buffer, std::size_t n) {
  auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ThrowIfInterrupted();
    const ssize_t r = ::write(fFd, p + done, n - done);
    if (r < 0) {
      if (RetryAfter(errno)) continue;
      throw IoError::FromErrno(errno);
    }
    // A write that takes no bytes would otherwise repeat without end, so it is reported as a full
    // disk.
    if (r == 0) throw IoError(kDiskFull);
    done += static_cast<std::size_t>(r);
  }
}

std::uint64_t File::Size() const {
  struct stat st {};
  if (::fstat(fFd, &st) != 0) throw IoError::FromErrno(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void File::Close() {
  if (fFd < 0) return;
  const int fd = fFd;
  // Cleared before close, so the destructor never closes the number a second time, even when this
  // throws.
  fFd = -1;
  if (::close(fd) != 0 && errno != EINTR) throw IoError::FromErrno(errno);
}

namespace {

std::string StreamFailureText(std::string_view what, const std::string& path, std::string_view reason) {
  std::string text(what);
  text += " \"";
  // Example: what "无法打开文件", path "a.txt" in working folder "/w" and reason "文件未找到" give 无法打开文件
  // "/w/a.txt". 文件未找到
  text += FullPath(path);
  text += "\". ";
  text += reason;
  return text;
}

}  // namespace

std::string OpenFailureText(const std::string& path, int err) {
  return StreamFailureText("无法打开文件", path, ErrnoErrorText(err));
}

std::string CreateFailureText(const std::string& path, int err) {
  return StreamFailureText("无法创建文件", path, ErrnoErrorText(err));
}

File OpenStream(const std::string& path, int flags) {
  try {
    return File::Open(path, flags);
  } catch (const IoError& e) {
    // The IoError's text becomes the reason, so an errno failure reads as OpenFailureText would
    // give it for that errno.
    throw Error(StreamFailureText("无法打开文件", path, e.what()));
  }
}

File CreateStream(const std::string& path, mode_t mode) {
  try {
    return File::Open(path, O_RDWR | O_CREAT | O_TRUNC, mode);
  } catch (const IoError& e) {
    throw Error(StreamFailureText("无法创建文件", path, e.what()));
  }
}

void ReadWhole(File& file, void* buffer, std::size_t n) {
  // Unlike ReadExact, a short read throws a plain Error with kStreamReadError rather than IoError
  // 100.
  if (file.Read(buffer, n) != n) throw Error(std::string(kStreamReadError));
}

}  // namespace quelda::tools
