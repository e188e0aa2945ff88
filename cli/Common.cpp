#include "cli/Common.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <thread>

#include "tools/Interrupt.h"

namespace quelda::cli {
namespace {

int gExitStatus = kExitOk;

// ---- stop signals -----------------------------------------------------------

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile std::sig_atomic_t gSignal = 0;
int gWakeRead = -1;
constexpr int kInterruptRounds = 40;
constexpr auto kInterruptPause = std::chrono::milliseconds(50);
int gWakeWrite = -1;

// Never destroyed: the watcher may still use it while the program exits.
std::stop_source& Source() {
  static auto* source = new std::stop_source;
  return *source;
}

// ---- the terminal during a hidden prompt ------------------------------------

// While a prompt reads without echo, these hold the terminal's settings as
// they were and as the prompt set them, for signal handlers to restore.
volatile std::sig_atomic_t gPromptActive = 0;
termios gTerminalBefore{};
termios gTerminalQuiet{};

void RestoreTerminal() noexcept {
  if (gPromptActive != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBefore);
}

// Signals that end the program (or dump it) and that a prompt catches only
// to give the terminal its echo back first; each is then raised again.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                 SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
// Signals that stop the program: the echo comes back while it is stopped
// and goes off again when it continues.
constexpr int kJobStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void OnFatalSignal(int signo) {
  RestoreTerminal();
  ::raise(signo);  // SA_RESETHAND: the usual effect now
}

void OnJobStopSignal(int signo) {
  const int savedErrno = errno;
  RestoreTerminal();
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  struct sigaction ours {};
  ::sigaction(signo, &usual, &ours);
  ::raise(signo);  // SA_NODEFER: stops here until SIGCONT
  ::sigaction(signo, &ours, nullptr);
  if (gPromptActive != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalQuiet);
  errno = savedErrno;
}

// Async-signal-safe: notes the first signal and wakes the watcher.
void OnStopSignal(int signo) {
  const int savedErrno = errno;
  RestoreTerminal();  // a second signal may end the program before the prompt does
  if (gSignal == 0) gSignal = signo;
  // A call this signal interrupts does not wait again. A closed output pipe
  // needs no such help: the write that raised it fails and says so.
  if (signo != SIGPIPE) tools::RequestInterrupt();
  const char wake = 1;
  (void)!::write(gWakeWrite, &wake, 1);
  errno = savedErrno;
}

void WatchForStop() {
  for (;;) {
    char byte;
    const ssize_t r = ::read(gWakeRead, &byte, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    Source().request_stop();
    // Every thread blocked in a wait is woken, again and again for a while:
    // a call that began just as the signal came is caught by the next round.
    for (int round = 0; round < kInterruptRounds; ++round) {
      tools::InterruptThreads();
      std::this_thread::sleep_for(kInterruptPause);
    }
  }
}

}  // namespace

void HoldClosedStandardDescriptors() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one. A path-only descriptor of the
    // root folder can be neither read nor written (EBADF), and opened again
    // by a name such as /dev/stdin it is a folder, which no command takes.
    const int held = ::open("/", O_PATH | O_DIRECTORY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

void InstallStopSignals() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return;  // the signals keep their usual effect
  gWakeRead = wake[0];
  gWakeWrite = wake[1];
  tools::InstallInterruptSignal();
  ::fcntl(gWakeWrite, F_SETFL, O_NONBLOCK);  // the handler never blocks

  sigset_t set;
  ::sigemptyset(&set);
  for (int signo : kStopSignals) ::sigaddset(&set, signo);
  // The watcher runs with the signals blocked, so they interrupt the thread
  // that does the work (a blocked read there returns at once).
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &set, &old);
  bool watching = true;
  try {
    std::thread(WatchForStop).detach();
  } catch (...) {
    watching = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!watching) return;

  for (int signo : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_mask = set;
    action.sa_flags = signo == SIGPIPE ? 0 : SA_RESETHAND;
    ::sigaction(signo, &action, nullptr);
  }
}

std::stop_token StopToken() noexcept { return Source().get_token(); }

int StopSignal() noexcept { return gSignal; }

// ---- commands ---------------------------------------------------------------

void OnRun(CLI::App* command, std::function<int()> run) {
  command->callback([run = std::move(run)] {
    int status;
    try {
      status = run();
    } catch (const tools::Interrupted&) {
      status = kExitFailed;  // a stop signal: its status follows, no message
    } catch (const std::exception& e) {
      status = Fail(tools::WithFullStop(e.what()));
    } catch (...) {
      status = Fail("未知错误.");
    }
    // A stop that came after the work was done leaves its success, except a
    // closed output pipe: then what the command printed was lost.
    const int signo = StopSignal();
    if (signo != 0 && (status != kExitOk || signo == SIGPIPE)) status = kExitSignalBase + signo;
    gExitStatus = status;
  });
}

int ExitStatus() noexcept { return gExitStatus; }

int Fail(std::string_view message) {
  std::cout.flush();
  std::cerr << message << '\n';
  std::cerr.flush();
  return kExitFailed;
}

std::string MessageOf(const tools::Outcome& outcome) {
  return outcome.status == tools::Status::kFailed ? tools::WithFullStop(outcome.text) : outcome.text;
}

int FailWith(const tools::Outcome& outcome) {
  if (outcome.Cancelled()) return kExitFailed;
  return Fail(MessageOf(outcome));
}

int UsageError(std::string_view message) {
  std::cerr << "quelda-cli: " << message << "\nRun with --help for more information.\n";
  std::cerr.flush();
  return kExitUsage;
}

void Inform(std::string_view text, bool onStandardError) {
  std::ostream& out = onStandardError ? std::cerr : std::cout;
  out << tools::WithLineFeeds(text) << '\n';
  out.flush();
}

bool IsStandardOutput(const std::string& path) noexcept {
  const std::optional<int> fd = tools::StreamDescriptor(path);
  if (!fd) return false;
  struct stat a {}, b {};
  return ::fstat(*fd, &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

namespace {

// Standard output's buffer, writing to the descriptor with write(2) and
// keeping the error of the first write that failed, which a stdio stream
// forgets by the time the program ends.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(fBuffer, fBuffer + sizeof fBuffer); }
  int Error() const noexcept { return fError; }
  bool Failed() const noexcept { return fFailed; }

 protected:
  int_type overflow(int_type ch) override {
    if (Drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return Drain(); }

 private:
  int Drain() {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(STDOUT_FILENO, p, static_cast<std::size_t>(pptr() - p));
      if (n < 0 && errno == EINTR && !tools::InterruptRequested()) continue;
      if (n <= 0) {
        if (!fFailed) fError = n < 0 ? errno : 0;
        fFailed = true;
        break;  // what did not arrive is dropped: the exit status tells
      }
      p += n;
    }
    setp(fBuffer, fBuffer + sizeof fBuffer);
    return fFailed ? -1 : 0;
  }

  char fBuffer[8192];
  int fError = 0;
  bool fFailed = false;
};

// Never destroyed: std::cout may still flush into it while the program ends.
StandardOutputBuffer& OutputBuffer() {
  static auto* buffer = new StandardOutputBuffer;
  return *buffer;
}

}  // namespace

void UseCheckedStandardOutput() { std::cout.rdbuf(&OutputBuffer()); }

int FinishStandardOutput(int status) {
  std::cout.flush();
  const bool failed = OutputBuffer().Failed() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int err = OutputBuffer().Error();
  if (!failed) return status;
  if (err != EPIPE && !(err == EINTR && tools::InterruptRequested())) {
    std::string text = "无法写入标准输出";
    if (err != 0) text += ". " + tools::ErrnoErrorText(err);
    std::cerr << tools::WithFullStop(text) << '\n';
    std::cerr.flush();
  }
  return status == kExitOk ? kExitFailed : status;
}

namespace {

// Reads one byte of standard input: 1, or 0 at its end or on an error, or -1
// when a stop signal came before or comes while it waits. The stop signals
// are let through only inside ppoll, so one that arrives just before the
// wait still ends it.
int ReadByteUnlessStopped(char& c) {
  sigset_t stopSet, old;
  ::sigemptyset(&stopSet);
  for (int signo : kStopSignals) ::sigaddset(&stopSet, signo);
  ::pthread_sigmask(SIG_BLOCK, &stopSet, &old);
  int result = 0;
  for (;;) {
    if (StopSignal() != 0) {
      result = -1;
      break;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::ppoll(&p, 1, nullptr, &old) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    result = r == 1 ? 1 : 0;
    break;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

// Gives the terminal its settings back however the prompt ends: normally,
// by an exception, or by a signal that ends or stops the program while echo
// is off.
class TerminalGuard {
 public:
  TerminalGuard() = default;
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard() { Disarm(); }

  void Arm(const termios& before, const termios& quiet) {
    gTerminalBefore = before;
    gTerminalQuiet = quiet;
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    struct sigaction jobStop {};
    jobStop.sa_handler = OnJobStopSignal;
    jobStop.sa_flags = SA_NODEFER | SA_RESTART;
    std::size_t i = 0;
    for (int signo : kFatalSignals) Catch(signo, fatal, fSaved[i++]);
    for (int signo : kJobStopSignals) Catch(signo, jobStop, fSaved[i++]);
    gPromptActive = 1;
    fArmed = true;
  }

  void Disarm() noexcept {
    if (!fArmed) return;
    fArmed = false;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBefore);
    gPromptActive = 0;
    std::size_t i = 0;
    for (int signo : kFatalSignals) Release(signo, fSaved[i++]);
    for (int signo : kJobStopSignals) Release(signo, fSaved[i++]);
  }

 private:
  struct Saved {
    struct sigaction action {};
    bool replaced = false;
  };

  // A signal the program ignores, or one somebody else handles (a
  // sanitizer), is left as it is.
  static void Catch(int signo, const struct sigaction& ours, Saved& saved) {
    if (::sigaction(signo, nullptr, &saved.action) != 0 || saved.action.sa_handler != SIG_DFL) return;
    saved.replaced = ::sigaction(signo, &ours, nullptr) == 0;
  }
  static void Release(int signo, Saved& saved) noexcept {
    if (saved.replaced) ::sigaction(signo, &saved.action, nullptr);
    saved.replaced = false;
  }

  Saved fSaved[std::size(kFatalSignals) + std::size(kJobStopSignals)];
  bool fArmed = false;
};

}  // namespace

bool StdinIsTerminal() noexcept { return ::isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> ReadHidden(std::string_view prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  // Echo goes off before the prompt appears, so nothing typed after it shows.
  termios old {};
  const bool haveAttrs = ::tcgetattr(STDIN_FILENO, &old) == 0;
  TerminalGuard guard;
  if (haveAttrs) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    guard.Arm(old, quiet);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::cerr << prompt;
  std::cerr.flush();
  // Read byte by byte from the descriptor: no copy stays in a stream buffer.
  std::string line;
  line.reserve(256);
  bool gotLineEnd = false;
  bool broken = false;
  for (;;) {
    char c;
    const int r = ReadByteUnlessStopped(c);
    if (r < 0) broken = true;  // stopped: no passphrase
    if (r <= 0) break;
    if (c == '\n') {
      gotLineEnd = true;
      break;
    }
    if (line.size() == line.capacity()) {  // grow without leaving the old bytes behind
      std::string bigger;
      bigger.reserve(line.capacity() * 2);
      bigger.assign(line);
      tools::Wipe(line);
      line.swap(bigger);
    }
    line.push_back(c);
  }
  guard.Disarm();
  if (broken || (!gotLineEnd && line.empty())) {
    tools::Wipe(line);
    std::cerr << '\n';
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<bool> AskYesNo(std::string_view question) {
  if (!StdinIsTerminal()) return std::nullopt;
  std::cerr << question << " [y/N] ";
  std::cerr.flush();
  std::string answer;
  for (;;) {
    char c;
    const int r = ReadByteUnlessStopped(c);
    if (r < 0) return false;  // stopped while asking: not a yes
    if (r == 0 || c == '\n') break;
    answer.push_back(c);
  }
  const auto first = answer.find_first_not_of(" \t");
  return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

// ---- progress bar -----------------------------------------------------------

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(300);
constexpr int kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::string label)
    : fLabel(std::move(label)),
      fEnabled(StderrIsTerminal()),
      fStart(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done, std::uint64_t total) {
  if (!fEnabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - fStart < kQuietStart) return;
  fDrawn = true;
  const double fraction = total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  const int filled = static_cast<int>(fraction * kWidth);
  const double seconds = std::chrono::duration<double>(now - fStart).count();
  const double mbs = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0.0;
  char line[160];
  std::snprintf(line, sizeof line, "\r%.40s [%.*s%*s] %3d%%  %.0f MB/s ", fLabel.c_str(), filled,
                "##############################", kWidth - filled, "",
                static_cast<int>(fraction * 100), mbs);
  std::cerr << line;
  std::cerr.flush();
}

void ProgressBar::Finish() {
  if (!fDrawn) return;
  fDrawn = false;
  std::cerr << "\r\033[K";
  std::cerr.flush();
}

tools::ProgressFn ProgressBar::Callback() {
  return [this](std::uint64_t done, std::uint64_t total) { Update(done, total); };
}

tools::JobControl ProgressBar::Control() { return {StopToken(), Callback()}; }

}  // namespace quelda::cli
