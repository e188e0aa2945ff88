// Runs the real quelda-cli in a folder: once with files for its standard
// streams, once on a pseudo-terminal that a test answers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

namespace quelda::test {

inline const std::string& CliPath() {
  static const std::string path = std::string(QUELDA_BIN_DIR) + "/quelda-cli";
  return path;
}

// In the child: change to `dir` and run quelda-cli with `args`.
[[noreturn]] inline void ExecCli(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  if (::chdir(dir.c_str()) != 0) ::_exit(120);
  std::vector<char*> argv{const_cast<char*>(CliPath().c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(CliPath().c_str(), argv.data());
  ::_exit(127);
}

inline int ExitCode(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

// quelda-cli makes itself undumpable, so only root may look into its
// /proc entries (its descriptors); tests that do skip otherwise.
#define QUELDA_SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "looking into quelda-cli's descriptors needs root"

// Waits until the program holds a file in `dir` open for writing (beyond its
// standard streams) with at least `bytes` bytes in it: its work has visibly
// started. The file may have no name (a temporary file made with
// O_TMPFILE). Returns the descriptor's path under /proc, through which the
// file can be examined; empty when none appears within a minute or the
// program ends (the program is broken).
inline std::string WaitForOutputBeingWritten(pid_t pid, const std::filesystem::path& dir, std::uintmax_t bytes) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string prefix = dir.string() + "/";
  for (int i = 0; i < 60000; ++i) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string fd = it->path().filename().string();
      if (fd == "0" || fd == "1" || fd == "2") continue;
      std::error_code linkError;
      const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
      if (linkError || !target.starts_with(prefix)) continue;
      std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
      std::string key;
      unsigned flags = 0;
      while (info >> key && key != "flags:") {
      }
      if (!(info >> std::oct >> flags) || (flags & O_ACCMODE) == O_RDONLY) continue;
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<std::uintmax_t>(st.st_size) >= bytes) {
        return it->path().string();
      }
    }
    if (ec) return {};  // the program has ended
    ::usleep(1000);
  }
  return {};
}

struct CliResult {
  int status = -1;  // the exit code, -1 when killed
  std::string out, err;
};

// quelda-cli started in `dir` with standard input from `stdinBytes` (or
// `stdinFd` when given) and no terminal; standard output goes to a file, or
// to `stdoutFd` when given; `closedFd` (0 or 1) is closed when it starts.
// Wait() collects the exit code and the two outputs.
class CliProcess {
 public:
  CliProcess(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::string& stdinBytes = "", int stdoutFd = -1, int stdinFd = -1, int closedFd = -1)
      : fDir(dir) {
    WriteFile(dir / ".stdin", stdinBytes);
    fPid = ::fork();
    if (fPid == 0) {
      const int in = stdinFd >= 0 ? stdinFd : ::open((dir / ".stdin").c_str(), O_RDONLY);
      const int out = stdoutFd >= 0 ? stdoutFd
                                    : ::open((dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (closedFd >= 0) ::close(closedFd);
      ExecCli(dir, args);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  ~CliProcess() {
    if (fPid > 0) {
      if (!fReaped) ::kill(fPid, SIGKILL);
      Wait();
    }
  }

  void Signal(int signo) const { ::kill(fPid, signo); }
  pid_t Pid() const { return fPid; }

  // WaitForOutputBeingWritten for this program.
  std::string OutputBeingWritten(std::uintmax_t bytes) const {
    return WaitForOutputBeingWritten(fPid, fDir, bytes);
  }

  // Whether the program has ended (it is then reaped; Wait() still reports).
  bool Ended() {
    if (!fReaped && ::waitpid(fPid, &fWaitStatus, WNOHANG) == fPid) fReaped = true;
    return fReaped;
  }

  // Waits until the program waits: its main thread sleeps in a call (not
  // running, not starting up) and it has caught SIGTERM, so a stop signal
  // now finds it where it waits. False when that does not happen within
  // ten seconds or the program ends.
  bool WaitsSomewhere() {
    const std::string status = "/proc/" + std::to_string(fPid) + "/status";
    int quiet = 0;
    for (int i = 0; i < 5000 && !Ended(); ++i) {
      std::ifstream in(status);
      std::string line, state;
      unsigned long long caught = 0;
      while (std::getline(in, line)) {
        if (line.starts_with("State:")) state = line.substr(6);
        if (line.starts_with("SigCgt:")) caught = std::stoull(line.substr(7), nullptr, 16);
      }
      const bool waiting = state.find('S') != std::string::npos && (caught & (1ull << (SIGTERM - 1))) != 0;
      quiet = waiting ? quiet + 1 : 0;
      if (quiet == 25) return true;  // 50 ms asleep
      ::usleep(2000);
    }
    return false;
  }

  // Waits up to `limit` for the program to end; false while it still runs
  // (the destructor then kills it, so a hanging program fails the test
  // instead of hanging it).
  bool EndsWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      ::usleep(2000);
    }
    return true;
  }

  // Opens a FIFO for writing once the program has opened it for reading;
  // -1 when the program ends first (so a broken program fails the test
  // instead of hanging it).
  int OpenFifoForWriting(const std::filesystem::path& fifo) {
    for (;;) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
      }
      if (errno != ENXIO || Ended()) return -1;
      ::usleep(1000);
    }
  }

  CliResult Wait() {
    if (!fReaped) ::waitpid(fPid, &fWaitStatus, 0);
    const int ws = fWaitStatus;
    fPid = 0;
    fReaped = false;
    CliResult r;
    r.status = ExitCode(ws);
    r.out = ReadFile(fDir / ".stdout");
    r.err = ReadFile(fDir / ".stderr");
    for (const char* f : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(fDir / f);
    return r;
  }

 private:
  std::filesystem::path fDir;
  pid_t fPid = 0;
  int fWaitStatus = 0;
  bool fReaped = false;
};

// Runs quelda-cli in `dir` with standard input from `stdinBytes` and no terminal.
inline CliResult RunCli(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const std::string& stdinBytes = "") {
  return CliProcess(dir, args, stdinBytes).Wait();
}


// Writes all bytes to a descriptor; false once the reader is gone (EPIPE).
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// While it lives, writing to a pipe without a reader fails with EPIPE in
// this process instead of ending it.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { fOld = std::signal(SIGPIPE, SIG_IGN); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() { std::signal(SIGPIPE, fOld); }

 private:
  void (*fOld)(int) = SIG_DFL;
};

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TerminalResult {
  int status = -1;
  std::string screen;  // everything the program wrote to the terminal
};

// Runs quelda-cli in `dir` on a pseudo-terminal. After each read, `answer`
// sees the screen so far and returns what to type next ("" for nothing).
// A program still waiting for input when the screen stays quiet for three
// seconds is killed (status -1).
inline TerminalResult RunOnTerminal(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                    const std::function<std::string(const std::string&)>& answer) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) ExecCli(dir, args);
  TerminalResult r;
  if (pid < 0) return r;
  bool quiet = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) {
      quiet = true;
      break;
    }
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program closed the terminal: it is ending
    r.screen.append(buf, static_cast<std::size_t>(n));
    const std::string typed = answer(r.screen);
    if (!typed.empty()) (void)!::write(master, typed.data(), typed.size());
  }
  if (quiet) ::kill(pid, SIGKILL);  // still waiting for input: a failure
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  r.status = ExitCode(ws);
  ::close(master);
  return r;
}

}  // namespace quelda::test
