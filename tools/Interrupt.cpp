/*
 * Keeps one process-wide stop flag and a do-nothing handler for kInterruptSignal. The flag is set
 * from a signal handler, so it is a lock-free atomic accessed with relaxed order. InterruptThreads
 * signals each other thread so that its blocked call returns EINTR, and RetryAfter turns that
 * EINTR into Interrupted once the flag is set.
 */
#include "tools/Interrupt.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace quelda::tools {
namespace {

std::atomic<bool> gInterrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void DoNothing(int) {}

}  // namespace

void InstallInterruptSignal() noexcept {
  struct sigaction action {};
  action.sa_handler = DoNothing;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
  ::sigaction(kInterruptSignal, &action, nullptr);
}

void RequestInterrupt() noexcept { gInterrupt.store(true, std::memory_order_relaxed); }

bool InterruptRequested() noexcept { return gInterrupt.load(std::memory_order_relaxed); }

void InterruptThreads() noexcept {
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  const pid_t process = ::getpid();
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* e = ::readdir(tasks)) {
    const long tid = std::strtol(e->d_name, nullptr, 10);
    // strtol gives 0 for "." and "..", so those entries are skipped along with the calling thread.
    if (tid <= 0 || tid == self) continue;
    ::syscall(SYS_tgkill, process, static_cast<pid_t>(tid), kInterruptSignal);
  }
  ::closedir(tasks);
}

bool RetryAfter(int err) {
  if (err != EINTR) return false;
  ThrowIfInterrupted();
  return true;
}

void ThrowIfInterrupted() {
  if (InterruptRequested()) throw Interrupted();
}

}  // namespace quelda::tools
