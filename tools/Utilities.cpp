#include "tools/Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "tools/Random.h"

namespace quelda::tools {
namespace {

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

std::string StreamFailureText(std::string_view what, const std::string& path, std::string_view reason) {
  std::string text(what);
  text += " \"";
  text += FullPath(path);
  text += "\". ";
  text += reason;
  return text;
}

}  // namespace

// ---- file streams ---------------------------------------------------------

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
  if (file.Read(buffer, n) != n) throw Error(std::string(kStreamReadError));
}

// ---- append ---------------------------------------------------------------

void AppendFile(const std::string& target, const std::string& source, const Progress& progress) {
  File out = OpenStream(target, O_RDWR);
  File in = OpenStream(source, O_RDONLY);
  // Both are open now, so whatever names were used, the descriptors say
  // whether they are one file. Appending a file to itself would never end.
  struct stat a {}, b {};
  if (::fstat(out.Fd(), &a) != 0) throw Error(OpenFailureText(target, errno));
  if (::fstat(in.Fd(), &b) != 0) throw Error(OpenFailureText(source, errno));
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) throw Error(OpenFailureText(source, EBUSY));

  const std::uint64_t total = in.Size();
  if (::lseek(out.Fd(), 0, SEEK_END) < 0) throw IoError::FromErrno(errno);
  std::vector<std::uint8_t> buffer(kAppendChunk);
  std::uint64_t done = 0;
  while (done < total) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kAppendChunk, total - done));
    ReadWhole(in, buffer.data(), n);
    out.Write(buffer.data(), n);
    done += n;
    if (progress) progress(done, total);
  }
  in.Close();
  out.Close();
}

// ---- decoy files ----------------------------------------------------------

DecoyResult MakeDecoyFile(const std::string& fileName, std::int64_t count,
                          const Progress& progress) {
  if (count <= 0) throw Error(std::string(kDecoyCountInvalid));
  Randomize();
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0) return DecoyResult::kExists;

  // O_EXCL: a file that appears meanwhile is still never overwritten.
  int fd;
  do fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return DecoyResult::kExists;
    throw Error(CreateFailureText(fileName, errno));
  }
  File out(fd);

  const auto total = static_cast<std::uint64_t>(count);
  std::vector<std::uint8_t> buffer(65536);
  std::uint64_t i = 0;
  while (i < total) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - i));
    for (std::size_t k = 0; k < n; ++k, ++i) {
      buffer[k] = static_cast<std::uint8_t>(i + 1 - Random(255));
    }
    out.Write(buffer.data(), n);
    if (progress) progress(i, total);
  }
  out.Close();
  return DecoyResult::kCreated;
}

// ---- time-stamp random number --------------------------------------------

std::uint32_t ReadTimeStampCounter() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<std::uint32_t>(__rdtsc());
#elif defined(__aarch64__)
  std::uint64_t ticks;
  asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
  return static_cast<std::uint32_t>(ticks);
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec));
#endif
}

std::int32_t TimeStampRandom() noexcept { return TimeStampRandomFrom(ReadTimeStampCounter()); }

}  // namespace quelda::tools
