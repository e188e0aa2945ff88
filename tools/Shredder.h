// The shredder: every listed file is renamed to a meaningless name,
// overwritten in place with three passes per cycle (0x00, 0x01, random
// bytes), each pass forced to disk, and deleted. Counters of shredded files
// and errors run on across runs for as long as the Shredder lives.
//
// The shredder shows nothing and asks nothing: the question before a run is
// the caller's, and the messages of a run come back in its report, in order,
// for the face to show after the run, followed by the summary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

inline constexpr std::size_t kPassBufferSize = 4096;
inline constexpr int kMinShredCycles = 2;
inline constexpr int kMaxShredCycles = 25;
inline constexpr int kDefaultShredCycles = 2;

// The name every file takes before it is overwritten: 55 "a", ".", 7 "a".
inline constexpr std::string_view kShredTempName =
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.aaaaaaa";

// The question to ask before a run ("\r" is a line break), and the status
// text a face shows after a run that reached its end.
inline constexpr std::string_view kShredQuestion = "文件一旦被粉碎，则无法恢复！\r确认继续？";
inline constexpr std::string_view kShredDoneStatus = "完成";

// Writes one chunk of a pass as pwrite(2) does: the count written, or -1 with
// errno set. kind is the pass's kind (0, 1 or 2).
using PassWriter = std::function<long(int fd, const std::uint8_t* data, std::size_t n,
                                      std::uint64_t offset, int kind)>;

struct ShredOptions {
  // The status line: "正在粉碎  <name>" as each file starts. Called on the
  // thread that runs the shredder.
  std::function<void(const std::string&)> status;
  // Where the passes write; pwrite(2) when empty. Tests watch the passes here.
  PassWriter passWriter;
};

// What a run leaves for the face to show and keep.
struct ShredReport {
  // The messages of the run, in order: each one a plain message box.
  std::vector<std::string> messages;
  // The entries handled to their end, and those not reached or not finished
  // (a stopped run); together the list, each in its order.
  std::vector<std::string> done;
  std::vector<std::string> left;
  // SummaryText() after the run; empty for an empty list.
  std::string summary;
};

class Shredder {
 public:
  explicit Shredder(ShredOptions options = {});

  // Whether a failing pass or delete also adds its detailed cause.
  void SetShowErrorMessages(bool on) noexcept { fShowErrors = on; }
  bool ShowErrorMessages() const noexcept { return fShowErrors; }

  // Shreds every entry with `cycles` cycles (no repetition of the passes for
  // cycles <= 0). An entry is a file name or, when it names no existing
  // file, a pattern with "*" and "?" in its last part ("*.*" means every
  // file); an entry that names an existing file means that file alone, "*"
  // or "?" in its name notwithstanding. Only regular files match, and
  // names starting with "." (hidden), folders and symbolic links never do.
  // A file its owner may not write (mode 0400, 0000) is made writable to its
  // owner for the run; it is opened for writing only, and a file the run
  // does not remove gets its mode back. A file that cannot be opened is
  // given back its own name and reported; the run goes on. Outcomes:
  //   kOk        every entry done; text and value.summary are the summary.
  //   kCancelled stopped: the file in hand is finished (or, if it was not
  //              yet opened, given back its own name); value lists the
  //              entries done and left, with the messages and the summary.
  //   kFailed    an unexpected failure (no memory); value as for kCancelled.
  // Nothing at all happens for an empty list (kOk, empty texts). Progress
  // counts the bytes written to the current file over all its passes.
  Result<ShredReport> Run(const std::vector<std::string>& entries, int cycles,
                          const JobControl& control = {});

  // Kind 0: all 0x00; 1: all 0x01; 2: 4096 bytes from the system's
  // generator (getrandom), fresh for every random pass and never the same
  // from run to run; the shared generator (Random.h) is left alone. Any
  // other kind leaves the buffer as it is.
  void FillPassBuffer(int kind) noexcept;
  const std::array<std::uint8_t, kPassBufferSize>& PassBuffer() const noexcept { return fBuffer; }

  std::int32_t ShreddedCount() const noexcept { return fShredded; }
  std::int32_t ErrorCount() const noexcept { return fErrors; }

  // "已完成粉碎：\r        N 文件  \r\n发生[E]次错误" with the totals so far.
  std::string SummaryText() const;

  // The paths an entry matches, in name order: the entry itself when it
  // names an existing file, else what it matches as a pattern.
  static std::vector<std::string> FindMatches(const std::string& entry);

 private:
  enum class FileEnd { kShredded, kFailed, kCancelled };
  struct RunState;

  // One entry; false when the run stopped before the entry's end.
  bool ShredEntry(const std::string& entry, int cycles, RunState& run);
  // modeToRestore: the mode a file that is not removed gets back (-1: none).
  FileEnd ShredFile(const std::string& path, int cycles, int modeToRestore, RunState& run);
  // Writes the passes; on failure returns false with *cause set.
  bool OverwriteAll(int fd, int cycles, RunState& run, std::string* cause);

  ShredOptions fOptions;
  std::array<std::uint8_t, kPassBufferSize> fBuffer{};
  std::int32_t fShredded = 0;
  std::int32_t fErrors = 0;
  bool fShowErrors = false;
};

// Whether a name matches a pattern of "*" (any run of characters) and "?"
// (any one character); "*.*" matches every name. Case counts.
bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept;

// Renames without ever replacing an existing file (0 or -1 with errno).
int RenameNoReplace(const std::string& from, const std::string& to) noexcept;

}  // namespace quelda::tools
