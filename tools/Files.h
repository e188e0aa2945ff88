// Files as the tools see them: the parts of a path, which names reach one
// file or an open stream, descriptors opened and read or written with the
// error codes the user is shown, and the file streams the pages share (open
// and create with the texts of their failures).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/Errors.h"

namespace quelda::tools {

// The folder part of a path: up to and including the last "/"; empty when
// there is none. NamePart is the rest.
std::string_view FolderPart(std::string_view path) noexcept;
std::string_view NamePart(std::string_view path) noexcept;

// The folder a path's file lies in, to open or create files there: the
// folder part without its last "/" ("/" for the root), "." when there is none.
std::string FolderOf(std::string_view path);

// The path made absolute against the working folder, with "." and ".."
// steps resolved by text (links are not followed); the path unchanged when
// the working folder cannot be read.
std::string FullPath(const std::string& path);

// The open descriptor a name stands for: 1 for "/dev/stdout", 2 for
// "/dev/stderr", N for "/dev/fd/N" and "/proc/self/fd/N". nullopt for any
// other name, or when that descriptor is not open. Such an output is a
// stream the caller was given, to be written through, never replaced.
std::optional<int> StreamDescriptor(std::string_view path) noexcept;

// True when both names reach one existing file (same device and inode,
// symbolic links followed), whatever their texts.
bool SameFile(const std::string& a, const std::string& b) noexcept;

// An open file descriptor, closed on destruction. Sizes and offsets are
// 64-bit. Every failure throws IoError.
class File {
 public:
  File() noexcept = default;
  explicit File(int fd) noexcept : fFd(fd) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens a file with open(2) flags and, with O_CREAT, mode (O_CLOEXEC is
  // added; an interrupted call is retried unless the program is to stop,
  // tools/Interrupt.h, as are Read and Write). A folder is refused with 5.
  // Throws IoError::FromErrno on failure.
  static File Open(const std::string& path, int flags, unsigned mode = 0);

  // Opens an existing file for reading only, so read-only files and files
  // on read-only media can be read. Throws IoError (e.g. 2, 5) on failure;
  // a folder is refused with 5.
  static File OpenRead(const std::string& path);

  bool IsOpen() const noexcept { return fFd >= 0; }
  int Fd() const noexcept { return fFd; }

  // Reads up to n bytes; returns fewer only at the end of the file, 0 there.
  std::size_t Read(void* buffer, std::size_t n);
  // Reads exactly n bytes; fewer is IoError 100 ("读取超过文件尾").
  void ReadExact(void* buffer, std::size_t n);
  // Writes all n bytes; a full disk is IoError 101 ("磁盘已满").
  void Write(const void* buffer, std::size_t n);
  // The file's size in bytes.
  std::uint64_t Size() const;
  // Closes now, reporting a failure (a later write-back error).
  void Close();

 private:
  int fFd = -1;
};

// 无法打开文件 "<full path>". <reason>  /  无法创建文件 "<full path>". <reason>
// where the reason is ErrnoErrorText(err).
std::string OpenFailureText(const std::string& path, int err);
std::string CreateFailureText(const std::string& path, int err);

inline constexpr std::string_view kStreamReadError = "流读取错误";
inline constexpr std::string_view kStreamWriteError = "流写入错误";

// Opens an existing file with open(2) flags (O_RDONLY or O_RDWR; O_CLOEXEC is
// added). A folder is refused. Throws Error with OpenFailureText.
File OpenStream(const std::string& path, int flags);

// Creates a file or empties an existing one, for reading and writing. Throws
// Error with CreateFailureText.
File CreateStream(const std::string& path, mode_t mode = 0666);

// Reads exactly n bytes; fewer throws Error(kStreamReadError), a failing read
// its IoError.
void ReadWhole(File& file, void* buffer, std::size_t n);

}  // namespace quelda::tools
