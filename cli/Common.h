// What every command of quelda-cli shares: exit codes, messages on standard
// error, the terminal (hidden input, yes/no questions, a progress bar).
// Messages are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/Job.h"
#include "tools/Outcome.h"
#include "tools/Platform.h"

namespace CLI {
class App;
}

namespace quelda::cli {

// Exit status: 0 success, 1 the operation failed or was refused, 2 bad usage
// (every argument-parsing error included).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Makes run the action of a subcommand; its return value becomes the
// program's exit status. A tools::Error escaping run is reported with Fail.
void OnRun(CLI::App* command, std::function<int()> run);

// The exit status set by the command that ran (kExitOk when none ran).
int ExitStatus() noexcept;

// Prints message and a line end on standard error; returns kExitFailed.
int Fail(std::string_view message);

// The text to print for an outcome that is not kOk: a kFailed text gets the
// error box's full stop, as in the window.
std::string MessageOf(const tools::Outcome& outcome);

// Prints MessageOf(outcome) on standard error; returns kExitFailed.
int FailWith(const tools::Outcome& outcome);

// Prints "quelda-cli: <message>" and a hint to --help on standard error;
// returns kExitUsage.
int UsageError(std::string_view message);

// The window's texts break lines with "\r" or "\r\n"; a terminal wants "\n".
std::string TerminalLines(std::string_view text);

// Prints an information text, with TerminalLines, on standard output.
void Inform(std::string_view text);

bool StdinIsTerminal() noexcept;
bool StderrIsTerminal() noexcept;

// Shows prompt on standard error and reads one line from the terminal on
// standard input without echo. nullopt when standard input is not a terminal
// or at end of input. The caller wipes the result (tools::Wipe).
std::optional<std::string> ReadHidden(std::string_view prompt);

// Asks question (with " [y/N] " added) on the terminal; true for an answer
// starting with y or Y. nullopt when standard input is not a terminal.
std::optional<bool> AskYesNo(std::string_view question);

// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the operation has lasted a moment (small files show
// nothing); it is erased when it finishes or is destroyed.
class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  void Update(std::uint64_t done, std::uint64_t total);
  void Finish();
  // A callback for the tools' operations that updates this bar.
  tools::ProgressFn Callback();

 private:
  std::string fLabel;
  bool fEnabled;
  bool fDrawn = false;
  std::chrono::steady_clock::time_point fStart;
  std::chrono::steady_clock::time_point fLast;
};

}  // namespace quelda::cli
