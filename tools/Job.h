// What a long operation is given besides its data: a stop request, checked
// between chunks, and a progress callback, called through one shared
// throttle. A job owns its data, so it can run on another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace quelda::tools {

// Bytes done so far and the total expected (0 when unknown).
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct JobControl {
  std::stop_token stop;  // default: never stops
  ProgressFn progress;   // optional; called at most kProgressRate times a second, and at the end

  bool StopRequested() const noexcept { return stop.stop_requested(); }
};

inline constexpr int kProgressRate = 30;

// Passes progress on at most kProgressRate times a second, plus the first
// and the final report (done == total), so a fast loop over small chunks
// costs next to nothing and a face never floods its event queue.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(const ProgressFn& fn) : fFn(fn) {}

  void Report(std::uint64_t done, std::uint64_t total) {
    if (!fFn) return;
    const auto now = std::chrono::steady_clock::now();
    if (fStarted && done != total && now - fLast < kInterval) return;
    fStarted = true;
    fLast = now;
    fFn(done, total);
  }

 private:
  static constexpr auto kInterval = std::chrono::milliseconds(1000 / kProgressRate);
  const ProgressFn& fFn;
  std::chrono::steady_clock::time_point fLast{};
  bool fStarted = false;
};

}  // namespace quelda::tools
