// The utilities page: appending one file to another, decoy files, a number
// from the processor's time-stamp counter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

// ---- append ---------------------------------------------------------------

inline constexpr std::size_t kAppendChunk = 61440;

// Appends the whole of `source` to the end of `target`, in reads of up to
// 61440 bytes, until the source's end, whatever size the system reports
// for it (files of /proc and /sys show a size that is not theirs); a pipe,
// a FIFO or a device as well. The target is opened for reading and
// writing, the source for reading. The same file named twice, by whatever
// spelling or link, is refused with the open-failure text of `source` before
// anything is written. Every failure is kFailed with the text of the error
// box (open failure, "流读取错误", a write error), and a failure midway cuts
// the target back to the length it had, as does a stop between chunks
// (kCancelled). Nothing is shown on success (empty text).
Outcome AppendFile(const std::string& target, const std::string& source,
                   const JobControl& control = {});

// ---- decoy files ----------------------------------------------------------

inline constexpr std::string_view kDecoyCountInvalid = "无效值, 字节必须大于 0";
inline constexpr std::string_view kDecoyCountInvalidCaption = "Error #2";

// Seeds the shared generator, then writes a new file of `count` bytes, byte i
// being (i + 1 - Random(255)) mod 256. Outcomes: kOk; kOutputExists when a
// file (or link) of that name exists, which is left alone and nothing is
// written (no text); kRefused with kDecoyCountInvalid for count <= 0;
// kFailed with the create-failure text or a write error's text (the new
// file is then removed). Cancelled between chunks, the new file is removed
// (kCancelled).
Outcome MakeDecoyFile(const std::string& fileName, std::int64_t count,
                      const JobControl& control = {});

// ---- time-stamp random number --------------------------------------------

// The first half of a Park-Miller step in Schrage's form on t:
// 16807 × (t mod 127773) − 2836 × (t div 127773), not brought back into range.
constexpr std::int32_t TimeStampRandomFrom(std::uint32_t t) noexcept {
  const std::int64_t hi = t / 127773u;
  const std::int64_t lo = t % 127773u;
  return static_cast<std::int32_t>(16807 * lo - 2836 * hi);
}

// The low 32 bits of the processor's time-stamp counter; where the processor
// has none that user code may read, the low 32 bits of a nanosecond clock.
std::uint32_t ReadTimeStampCounter() noexcept;

// TimeStampRandomFrom(ReadTimeStampCounter()).
std::int32_t TimeStampRandom() noexcept;

}  // namespace quelda::tools
