#include "cli/Common.h"

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

namespace quelda::cli {
namespace {

int gExitStatus = kExitOk;

}  // namespace

void OnRun(CLI::App* command, std::function<int()> run) {
  command->callback([run = std::move(run)] {
    try {
      gExitStatus = run();
    } catch (const tools::Error& e) {
      gExitStatus = Fail(tools::WithFullStop(e.what()));
    }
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

int FailWith(const tools::Outcome& outcome) { return Fail(MessageOf(outcome)); }

int UsageError(std::string_view message) {
  std::cerr << "quelda-cli: " << message << "\nRun with --help for more information.\n";
  std::cerr.flush();
  return kExitUsage;
}

std::string TerminalLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Inform(std::string_view text) {
  std::cout << TerminalLines(text) << '\n';
  std::cout.flush();
}

bool StdinIsTerminal() noexcept { return ::isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> ReadHidden(std::string_view prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  // Echo goes off before the prompt appears, so nothing typed after it shows.
  termios old {};
  const bool haveAttrs = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (haveAttrs) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::cerr << prompt;
  std::cerr.flush();
  // Read byte by byte from the descriptor: no copy stays in a stream buffer.
  std::string line;
  line.reserve(256);
  bool gotLineEnd = false;
  for (;;) {
    char c;
    const ssize_t r = ::read(STDIN_FILENO, &c, 1);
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
  if (haveAttrs) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  if (!gotLineEnd && line.empty()) {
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
    const ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r <= 0 || c == '\n') break;
    answer.push_back(c);
  }
  const auto first = answer.find_first_not_of(" \t");
  return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

// ---- progress bar -----------------------------------------------------------

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::string label)
    : fLabel(std::move(label)),
      fEnabled(StderrIsTerminal()),
      fStart(std::chrono::steady_clock::now()),
      fLast(fStart) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done, std::uint64_t total) {
  if (!fEnabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - fStart < kQuietStart || (fDrawn && now - fLast < kRedraw)) return;
  fLast = now;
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

}  // namespace quelda::cli
