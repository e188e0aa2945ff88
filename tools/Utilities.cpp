#include "tools/Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "tools/Errors.h"
#include "tools/Files.h"
#include "tools/Interrupt.h"
#include "tools/Random.h"

namespace quelda::tools {

// ---- append ---------------------------------------------------------------

Outcome AppendFile(const std::string& target, const std::string& source, const JobControl& control) {
  try {
    File out = OpenStream(target, O_RDWR);
    File in = OpenStream(source, O_RDONLY);
    // Both are open now, so whatever names were used, the descriptors say
    // whether they are one file. Appending a file to itself would never end.
    struct stat a {}, b {};
    if (::fstat(out.Fd(), &a) != 0) return Outcome::Failed(OpenFailureText(target, errno));
    if (::fstat(in.Fd(), &b) != 0) return Outcome::Failed(OpenFailureText(source, errno));
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return Outcome::Failed(OpenFailureText(source, EBUSY));

    // Copied to its end, whatever size the system reports (a file of /sys
    // says 4096, one of /proc 0): the size only paces the progress.
    const std::uint64_t total = S_ISREG(b.st_mode) ? static_cast<std::uint64_t>(b.st_size) : 0;
    const off_t firstLength = ::lseek(out.Fd(), 0, SEEK_END);
    if (firstLength < 0) throw IoError::FromErrno(errno);
    ProgressThrottle progress(control.progress);
    std::vector<std::uint8_t> buffer(kAppendChunk);
    std::uint64_t done = 0;
    try {
      for (;;) {
        if (control.StopRequested()) {
          if (::ftruncate(out.Fd(), firstLength) != 0) throw IoError::FromErrno(errno);
          out.Close();
          return Outcome::Stopped();
        }
        // One read at a time, so a stop is seen while a pipe is slow.
        const ssize_t got = ::read(in.Fd(), buffer.data(), buffer.size());
        if (got < 0 && RetryAfter(errno)) continue;
        if (got < 0) throw IoError::FromErrno(errno);
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        out.Write(buffer.data(), n);
        done += n;
        progress.Report(done, total == 0 ? 0 : std::max(done, total));
      }
    } catch (...) {
      // Half a file appended is worth nothing: the target goes back to the
      // length it had, and the failure is reported.
      if (out.IsOpen() && ::ftruncate(out.Fd(), firstLength) != 0) {
        // The first failure is the one reported.
      }
      throw;
    }
    in.Close();
    out.Close();
    return Outcome::Done();
  } catch (...) {
    return FailureOfCurrentException();
  }
}

// ---- decoy files ----------------------------------------------------------

Outcome MakeDecoyFile(const std::string& fileName, std::int64_t count, const JobControl& control) {
  if (count <= 0) return Outcome::Refused(Status::kRefused, std::string(kDecoyCountInvalid));
  Randomize();
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0) return Outcome::Refused(Status::kOutputExists, {});

  // O_EXCL: a file that appears meanwhile is still never overwritten.
  int fd;
  do fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return Outcome::Refused(Status::kOutputExists, {});
    return Outcome::Failed(CreateFailureText(fileName, errno));
  }
  File out(fd);
  try {
    const auto total = static_cast<std::uint64_t>(count);
    ProgressThrottle progress(control.progress);
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t i = 0;
    for (;;) {
      if (control.StopRequested()) {
        out = File();
        ::unlink(fileName.c_str());  // this run made it (O_EXCL)
        return Outcome::Stopped();
      }
      if (i == total) break;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - i));
      for (std::size_t k = 0; k < n; ++k, ++i) {
        buffer[k] = static_cast<std::uint8_t>(i + 1 - Random(255));
      }
      out.Write(buffer.data(), n);
      progress.Report(i, total);
    }
    out.Close();
    return Outcome::Done();
  } catch (...) {
    // A decoy cut short by a full disk is no decoy: the file this run made
    // goes.
    Outcome failure = FailureOfCurrentException();
    out = File();
    ::unlink(fileName.c_str());
    return failure;
  }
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
