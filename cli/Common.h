// What every command of quelda-cli shares: exit codes, the stop request that
// signals turn into, messages on standard error, the terminal (hidden input,
// yes/no questions, a progress bar). Messages are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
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
// (every argument-parsing error included), 128 + the signal's number when a
// stop signal ended the command (130 for SIGINT).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSignalBase = 128;

// ---- standard descriptors ---------------------------------------------------

// Standard input, output or error closed when the program starts stays
// unusable: its descriptor is held by one that can be neither read nor
// written, so no file or pipe of the program's own is ever taken for it.
// Reading it ("-", /dev/stdin) fails at once; writing it is a write error.
// Called first in main.
void HoldClosedStandardDescriptors() noexcept;

// ---- stop signals -----------------------------------------------------------

// From here on SIGINT, SIGTERM, SIGHUP and SIGPIPE do not end the program
// but ask the running command to stop: the handler notes the signal, asks
// the tools' blocked calls to end (tools/Interrupt.h) and wakes a thread of
// its own, which makes the stop request and, for a while, interrupts every
// other thread's wait, so no quiet pipe or FIFO holds the command. A second SIGINT,
// SIGTERM or SIGHUP ends the program as usual (for a command stuck in a read
// nobody answers). A signal the program was started ignoring stays ignored.
// Called once, in main, before any command runs.
void InstallStopSignals();

// The stop request the signals make.
std::stop_token StopToken() noexcept;

// The first stop signal received, 0 when none was.
int StopSignal() noexcept;

// ---- commands ---------------------------------------------------------------

// Makes run the action of a subcommand; its return value becomes the
// program's exit status, or 128 + the signal's number when a stop signal
// came and the command did not succeed (or when its output pipe was closed,
// whatever the command returned). No exception escapes: one is reported
// with Fail.
void OnRun(CLI::App* command, std::function<int()> run);

// The exit status set by the command that ran (kExitOk when none ran).
int ExitStatus() noexcept;

// Prints message and a line end on standard error; returns kExitFailed.
int Fail(std::string_view message);

// The text to print for an outcome that is not kOk: a kFailed text gets the
// error box's full stop, as in the window.
std::string MessageOf(const tools::Outcome& outcome);

// Prints MessageOf(outcome) on standard error, or nothing for kCancelled (the
// exit status tells); returns kExitFailed.
int FailWith(const tools::Outcome& outcome);

// Prints "quelda-cli: <message>" and a hint to --help on standard error;
// returns kExitUsage.
int UsageError(std::string_view message);

// Prints an information text, with tools::WithLineFeeds, on standard output,
// or on standard error where standard output carries the command's data.
void Inform(std::string_view text, bool onStandardError = false);

// Whether an output name is a stream name (tools::StreamDescriptor) for the
// file standard output is open on: the data goes there, so texts go to
// standard error.
bool IsStandardOutput(const std::string& path) noexcept;

// Makes std::cout write through a buffer of its own that keeps the first
// write error, for FinishStandardOutput. Called once, in main, first.
void UseCheckedStandardOutput();

// Flushes standard output and returns the command's exit status, or
// kExitFailed with a message on standard error when something written there
// did not arrive (a full disk, /dev/full). A reader that went away (EPIPE)
// is the stop signal's business and adds no message. Called once at the end.
int FinishStandardOutput(int status);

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
// nothing); it is erased when it finishes or is destroyed. It redraws on
// every report it gets: the tools' throttle sets the pace.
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
  // The job control for a long operation: the signals' stop request and this
  // bar's callback.
  tools::JobControl Control();

 private:
  std::string fLabel;
  bool fEnabled;
  bool fDrawn = false;
  std::chrono::steady_clock::time_point fStart;
};

}  // namespace quelda::cli
