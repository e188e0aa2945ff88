// Ending the waits of the tools when the whole program is asked to stop.
//
// A face that ends on a stop signal (quelda-cli) calls RequestInterrupt()
// from the signal's handler and InterruptThreads() from a thread of its own.
// From then on every open, read and write of the tools (File, the join's
// and the append's own reads) that a signal interrupts ends with
// Interrupted instead of waiting again, and so does every such call begun
// afterwards: a quiet pipe, a FIFO without a writer or a reader, an output
// pipe nobody reads no longer hold a stopped command. Interrupted becomes
// kCancelled (FailureOfCurrentException). A face that never calls these
// (the window) keeps every wait as it was.
#pragma once

#include <csignal>
#include <exception>

namespace quelda::tools {

// The signal InterruptThreads() sends. Its handler does nothing: it is
// there so that a blocked call returns EINTR. Left alone, SIGURG is ignored.
inline constexpr int kInterruptSignal = SIGURG;

// Installs the do-nothing handler of kInterruptSignal, without SA_RESTART.
void InstallInterruptSignal() noexcept;

// The program is to stop. Async-signal-safe.
void RequestInterrupt() noexcept;
bool InterruptRequested() noexcept;

// Sends kInterruptSignal to every other thread of the process, so each
// blocked call among them returns EINTR.
void InterruptThreads() noexcept;

// A blocking call was interrupted because the program is to stop.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Whether a call that failed with errno `err` is to be made again: true for
// EINTR, unless the program is to stop (then it throws Interrupted); false
// for any other error.
bool RetryAfter(int err);

// Throws Interrupted when the program is to stop: before a call that may
// wait.
void ThrowIfInterrupted();

}  // namespace quelda::tools
