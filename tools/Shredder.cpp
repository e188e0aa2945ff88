#include "tools/Shredder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/Interrupt.h"
#include "tools/Platform.h"
#include "tools/Random.h"

namespace quelda::tools {
namespace {

// The length of the character that starts at text[i]: a UTF-8 lead byte with
// its continuation bytes, else one byte.
std::size_t CharLength(std::string_view text, std::size_t i) noexcept {
  std::size_t n = 1;
  if (static_cast<unsigned char>(text[i]) >= 0xC0) {
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
  }
  return n;
}

bool HasWildcard(std::string_view name) noexcept {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Admitted by the search: a regular file (never a link), not hidden.
bool Admitted(const std::string& path, std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long DefaultPassWriter(int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset,
                       int) {
  return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept {
  if (pattern == "*.*") pattern = "*";
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Let the last "*" take one more character and try again.
      starN += CharLength(name, starN);
      n = starN;
      p = starP;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int RenameNoReplace(const std::string& from, const std::string& to) noexcept {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without the flag: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    errno = err;
    return -1;
  }
  return 0;
}

struct Shredder::RunState {
  const JobControl& control;
  ProgressThrottle progress;
  std::vector<std::string>& messages;
};

Shredder::Shredder(ShredOptions options) : fOptions(std::move(options)) {
  if (!fOptions.passWriter) fOptions.passWriter = DefaultPassWriter;
}

void Shredder::FillPassBuffer(int kind) noexcept {
  switch (kind) {
    case 0: fBuffer.fill(0x00); break;
    case 1: fBuffer.fill(0x01); break;
    case 2: {
      // The system's generator, once per pass; where it cannot be read
      // (no getrandom), the shared generator as before.
      std::size_t got = 0;
      while (got < fBuffer.size()) {
        const ssize_t n = ::getrandom(fBuffer.data() + got, fBuffer.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got < fBuffer.size()) {
        for (std::uint8_t& b : fBuffer) b = static_cast<std::uint8_t>(Random(256));
      }
      break;
    }
    default: break;
  }
}

std::string Shredder::SummaryText() const {
  return "已完成粉碎：\r        " + std::to_string(fShredded) + " 文件  \r\n发生[" +
         std::to_string(fErrors) + "]次错误";
}

Result<ShredReport> Shredder::Run(const std::vector<std::string>& entries, int cycles,
                                  const JobControl& control) {
  try {
    ShredReport report;
    if (entries.empty()) return {Outcome::Done(), std::move(report)};
    RunState run{control, ProgressThrottle(control.progress), report.messages};
    Outcome outcome = Outcome::Done();
    std::size_t next = 0;
    try {
      while (next < entries.size() && ShredEntry(entries[next], cycles, run)) {
        report.done.push_back(entries[next]);
        ++next;
      }
      if (next < entries.size()) outcome = Outcome::Stopped();
    } catch (...) {
      outcome = FailureOfCurrentException();
    }
    report.left.assign(entries.begin() + static_cast<std::ptrdiff_t>(next), entries.end());
    report.summary = SummaryText();
    if (outcome.Ok()) outcome.text = report.summary;
    return {std::move(outcome), std::move(report)};
  } catch (...) {
    return FailureOfCurrentException();
  }
}

std::vector<std::string> Shredder::FindMatches(const std::string& entry) {
  const std::string folder(FolderPart(entry));
  const std::string_view pattern = NamePart(entry);
  std::vector<std::string> matches;
  // "*" and "?" are ordinary characters in file names: an entry that names
  // something that exists is that and nothing else. Only an entry that
  // names nothing is a pattern.
  struct stat st {};
  if (!HasWildcard(pattern) || ::lstat(entry.c_str(), &st) == 0 || errno != ENOENT) {
    if (Admitted(entry, pattern)) matches.push_back(entry);
    return matches;
  }
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return matches;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (WildcardMatch(pattern, name) && Admitted(folder + std::string(name), name)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) matches.push_back(folder + name);
  return matches;
}

bool Shredder::ShredEntry(const std::string& entry, int cycles, RunState& run) {
  if (run.control.StopRequested()) return false;
  // The matches are taken first, so the renames below cannot show up in the
  // search as new files.
  const std::vector<std::string> matches = FindMatches(entry);
  if (matches.empty()) {
    run.messages.push_back("出错，文件未找到：     " + entry);
    ++fErrors;
    return true;
  }
  for (const std::string& path : matches) {
    if (run.control.StopRequested()) return false;
    const std::string name(NamePart(path));
    // A read-only file is made writable by its owner (overwriting needs
    // nothing more); a file the run does not remove gets its mode back.
    struct stat st {};
    bool ok = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    int modeToRestore = -1;
    if (ok && (st.st_mode & S_IWUSR) == 0) {
      ok = ::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
      modeToRestore = static_cast<int>(st.st_mode & 07777);
    }
    if (!ok) {
      run.messages.push_back("出错：无法粉碎     " + name + "，文件可能正被使用     \r操作被取消.");
      ++fErrors;
      return true;
    }
    if (fOptions.status) fOptions.status("正在粉碎  " + name);
    switch (ShredFile(path, cycles, modeToRestore, run)) {
      case FileEnd::kShredded: break;
      case FileEnd::kFailed: run.messages.push_back("出错：无法粉碎        " + entry); break;
      case FileEnd::kCancelled: return false;
    }
  }
  return true;
}

bool Shredder::OverwriteAll(int fd, int cycles, RunState& run, std::string* cause) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *cause = ErrnoErrorText(errno);
    return false;
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t total = cycles > 0 ? length * 3u * static_cast<std::uint64_t>(cycles) : 0;
  std::uint64_t done = 0;
  run.progress.Report(0, total);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    for (int kind = 0; kind < 3; ++kind) {
      FillPassBuffer(kind);
      if (::fstat(fd, &st) != 0) {
        *cause = ErrnoErrorText(errno);
        return false;
      }
      const auto passLength = static_cast<std::uint64_t>(st.st_size);
      for (std::uint64_t offset = 0; offset < passLength;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPassBufferSize, passLength - offset));
        long written;
        do written = fOptions.passWriter(fd, fBuffer.data(), n, offset, kind);
        while (written < 0 && errno == EINTR);
        if (written < 0) {
          *cause = ErrnoErrorText(errno);
          return false;
        }
        if (static_cast<std::size_t>(written) != n) {
          *cause = std::string(kStreamWriteError);
          return false;
        }
        offset += n;
        done += n;
        run.progress.Report(done, total);
      }
      if (::fsync(fd) != 0) {
        *cause = ErrnoErrorText(errno);
        return false;
      }
    }
  }
  return true;
}

Shredder::FileEnd Shredder::ShredFile(const std::string& path, int cycles, int modeToRestore, RunState& run) {
  const std::string temp = std::string(FolderPart(path)) + std::string(kShredTempName);
  // Never replace a file: if the temporary name is taken, the file is
  // shredded under its own name.
  const bool renamed = RenameNoReplace(path, temp) == 0;
  std::string current = renamed ? temp : path;
  // A file that stays gets back the mode it had.
  auto keepMode = [&] {
    if (modeToRestore >= 0) {
      (void)!::fchmodat(AT_FDCWD, current.c_str(), static_cast<mode_t>(modeToRestore), AT_SYMLINK_NOFOLLOW);
    }
  };
  if (run.control.StopRequested()) {
    // Not opened yet: the file goes back to its own name, untouched.
    if (renamed && RenameNoReplace(temp, path) == 0) current = path;
    keepMode();
    return FileEnd::kCancelled;
  }

  // Writing only: a file its owner may not read is overwritten all the
  // same. O_NONBLOCK: a FIFO put there meanwhile does not hold the run up.
  int fd;
  do fd = ::open(current.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR && !InterruptRequested());
  int openError = fd < 0 ? errno : 0;
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) openError = errno;
    else if (!S_ISREG(st.st_mode)) openError = EISDIR;
    if (openError != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    // Give the file its own name back, report and go on with the next one.
    if (renamed && RenameNoReplace(temp, path) == 0) current = path;
    keepMode();
    ++fErrors;
    run.messages.push_back(OpenFailureText(current, openError));
    return FileEnd::kFailed;
  }

  // From here the file is finished whatever is asked meanwhile: a file left
  // half overwritten under the temporary name helps nobody.
  std::string cause;
  bool ok = OverwriteAll(fd, cycles, run, &cause);
  if (::close(fd) != 0 && ok) {
    ok = false;
    cause = ErrnoErrorText(errno);
  }
  if (ok) {
    if (::unlink(current.c_str()) == 0) {
      ++fShredded;
      return FileEnd::kShredded;
    }
    cause = ErrnoErrorText(errno);
  }
  keepMode();
  if (fShowErrors) run.messages.push_back("出错： " + current + ": " + cause);
  ++fErrors;
  return FileEnd::kFailed;
}

}  // namespace quelda::tools
