// The utilities page: appending one file to another, decoy files, a number
// from the processor's time-stamp counter. Also the file-stream helpers the
// shredder, splitter and password generator share (open and create with the
// texts the user is shown).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/Platform.h"

namespace quelda::tools {

// ---- file streams ---------------------------------------------------------

// 无法打开文件 "<full path>". <reason>  /  无法创建文件 "<full path>". <reason>
// where the reason is the input/output error text of errno value err.
std::string OpenFailureText(const std::string& path, int err);
std::string CreateFailureText(const std::string& path, int err);

inline constexpr std::string_view kStreamReadError = "流读取错误";
inline constexpr std::string_view kStreamWriteError = "流写入错误";

// Opens an existing file with open(2) flags (O_RDONLY or O_RDWR; O_CLOEXEC is
// added). A folder is refused. Throws Error with OpenFailureText.
File OpenStream(const std::string& path, int flags);

// Creates a file or empties an existing one, for reading and writing. Throws
// Error with CreateFailureText.
File CreateStream(const std::string& path, mode_t mode = 0666);

// Reads exactly n bytes; fewer throws Error(kStreamReadError), a failing read
// its IoError.
void ReadWhole(File& file, void* buffer, std::size_t n);

// ---- append ---------------------------------------------------------------

inline constexpr std::size_t kAppendChunk = 61440;

// Appends the whole of `source` (as long as it was when opened) to the end of
// `target`, in chunks of 61440 bytes. The target is opened for reading and
// writing, the source for reading. The same file named twice, by whatever
// spelling or link, is refused with the open-failure text of `source` before
// anything is written. Throws Error; what was appended before a failure stays.
void AppendFile(const std::string& target, const std::string& source,
                const Progress& progress = {});

// ---- decoy files ----------------------------------------------------------

inline constexpr std::string_view kDecoyCountInvalid = "无效值, 字节必须大于 0";
inline constexpr std::string_view kDecoyCountInvalidCaption = "Error #2";

enum class DecoyResult { kCreated, kExists };

// Seeds the shared generator, then writes a new file of `count` bytes, byte i
// being (i + 1 - Random(255)) mod 256. An existing file (or link) of that name
// is left alone: kExists, nothing written. Throws Error(kDecoyCountInvalid)
// for count <= 0, Error with CreateFailureText when the file cannot be made.
DecoyResult MakeDecoyFile(const std::string& fileName, std::int64_t count,
                          const Progress& progress = {});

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
