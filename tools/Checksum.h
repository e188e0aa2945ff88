// Digests verified rather than only shown: against a value the user typed,
// between two files, and against a checksum file; and the files of a folder
// listed for hashing in a form a checksum file holds.
//
// A checksum file holds one line per file, in any of three forms:
//   $HEX  NAME            this program's own ("$" and hexadecimal)
//   HEX  NAME, HEX *NAME  the coreutils form (sha1sum and the like)
//   TAG (NAME) = HEX      the BSD tagged form; TAG is SHA1, RIPEMD160 or HAVAL
// A line may end in CR LF. Blank lines and lines starting with "#" are
// skipped. A line that starts with "\" has its NAME escaped, as coreutils
// writes names holding a backslash, a line feed or a carriage return: "\\",
// "\n" and "\r" inside it stand for those characters.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/Files.h"
#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

// ---- texts --------------------------------------------------------------------

inline constexpr std::string_view kMatchesExpected = "与期望值一致";
inline constexpr std::string_view kDiffersFromExpected = "与期望值不一致";
inline constexpr std::string_view kFilesEqual = "两个文件的哈希值一致";
inline constexpr std::string_view kFilesDiffer = "两个文件的哈希值不一致";
inline constexpr std::string_view kNoExpectedDigest = "请输入期望的哈希值";
inline constexpr std::string_view kNoOtherName = "请指定另一文件名";
inline constexpr std::string_view kCannotOpenOther = "无法打开另一文件";
inline constexpr std::string_view kNoChecksumName = "请指定校验文件名";
inline constexpr std::string_view kCannotOpenChecksum = "无法打开校验文件";
inline constexpr std::string_view kNoChecksumLines = "没有找到格式正确的校验行";
inline constexpr std::string_view kNotARegularFile = "不是普通文件";

// ---- digests ------------------------------------------------------------------

// The number of hexadecimal digits of an algorithm's digest (2 × HashSize / 8);
// 0 for an unknown algorithm.
std::size_t DigestDigits(std::string_view algorithm);

// An expected digest as typed or pasted: blanks around it ignored, an
// optional leading "$", hexadecimal digits in any case. The value is the
// digest text of DigestText ("$" and upper case). Refusals (kRefused):
// kNoExpectedDigest for an empty text; "期望值不是有效的<algorithm>哈希值：应为
// <n> 位十六进制数字" for anything else that is not a digest of the algorithm;
// "未知的哈希算法：<name>".
Result<std::string> ParseExpectedDigest(std::string_view algorithm, std::string_view text);

// The digests of two files and whether they are equal.
struct Comparison {
  std::string first, second;
  bool Equal() const noexcept { return first == second; }
};

// Hashes first, then second, with progress over both. Refusals as HashFile's
// for the first file; for the second kNoOtherName (kNoInputName) and
// kCannotOpenOther (kCannotOpenInput).
Result<Comparison> CompareFiles(std::string_view algorithm, const std::string& first,
                                const std::string& second, const JobControl& control = {});

// ---- checksum files -----------------------------------------------------------

// One file a checksum file names.
struct ChecksumEntry {
  std::string algorithm;  // a name of the registry
  std::string digest;     // "$" and upper-case hexadecimal
  std::string path;       // the file to open: the name, relative to the checksum file's folder
  std::string shown;      // the name as written in the line ("\" first for an escaped name)
};

// What one line holds.
struct ChecksumLine {
  enum class Kind { kEntry, kSkipped, kMalformed } kind = Kind::kMalformed;
  ChecksumEntry entry;  // for kEntry; path is the name itself
};

// Reads one line (without its line feed; a final carriage return is
// dropped). An untagged line is read with algorithm; a tagged line with its
// tag's. A digest whose length does not fit that algorithm, a tag of another
// algorithm, a bad escape or an empty name make the line malformed.
ChecksumLine ParseChecksumLine(std::string_view line, std::string_view algorithm);

// The line hashing writes for a file, in the first form: digest, two blanks,
// name; a name holding "\", a line feed or a carriage return is escaped.
std::string ChecksumLineOf(std::string_view digest, std::string_view name);

struct ChecksumList {
  std::vector<ChecksumEntry> entries;
  std::size_t malformed = 0;  // lines improperly formatted
  // A malformed line would be a line with another hash of the registry: the
  // user likely chose the wrong one.
  bool anotherHashFits = false;
};

// Reads a checksum file. Refusals: kNoChecksumName (kNoInputName),
// kCannotOpenChecksum (kCannotOpenInput), an unknown algorithm (kRefused);
// kFailed with a read error's text.
Result<ChecksumList> ReadChecksumFile(std::string_view algorithm, const std::string& checksumFile);

// Reads checksum lines from an open file (standard input, say) to its end;
// relative names are taken from folder ("" for the working folder, else
// ending in "/"). Refusals and failures as ReadChecksumFile's.
Result<ChecksumList> ReadChecksumLines(std::string_view algorithm, File& in, std::string_view folder);

enum class FileVerdict { kOk, kFailed, kUnreadable };

struct CheckedFile {
  std::string shown;  // as written in the checksum file
  FileVerdict verdict = FileVerdict::kFailed;
  std::string reason;  // for kUnreadable: why
};

// Hashes one entry's file and compares; a name that stands for a pipe, a
// device or a socket is unreadable (kNotARegularFile) without being opened,
// as reading it might never end. nullopt when stopped.
std::optional<CheckedFile> CheckEntry(const ChecksumEntry& entry, const JobControl& control = {});

// The line a face shows for a checked file, as sha1sum -c writes it:
// "NAME: OK", "NAME: FAILED", "NAME: FAILED open or read".
std::string CheckLineOf(const CheckedFile& file);

struct ChecksumReport {
  std::vector<CheckedFile> files;  // in the order of the lines
  std::size_t malformed = 0;
  bool anotherHashFits = false;  // as in ChecksumList
  std::size_t Count(FileVerdict verdict) const noexcept;
  // Nothing failed and something was checked.
  bool Passed() const noexcept;
};

// Reads a checksum file and checks every file it names, in order, with
// progress over all their bytes; onFile (optional, on the calling thread)
// gets each result as it comes. Refusals as ReadChecksumFile's. Stopped: the
// files checked so far are in value.
Result<ChecksumReport> CheckChecksumFile(std::string_view algorithm, const std::string& checksumFile,
                                         const JobControl& control = {},
                                         const std::function<void(const CheckedFile&)>& onFile = {});

// The verdict on a whole check in one line: kNoChecksumLines; "<n> 个文件全部
// 通过校验"; "<n> 个文件中 <k> 个未通过校验"; followed by "，<m> 行格式不正确"
// where lines were malformed. With nothing checked and another hash fitting:
// kNoChecksumLines and "，请检查所选的算法".
std::string ChecksumSummary(const ChecksumReport& report);

// The warnings sha1sum -c gives, in its order, for what went wrong:
// "警告：<m> 行格式不正确", "警告：<k> 个列出的文件无法读取",
// "警告：<k> 个计算出的校验和不匹配".
std::vector<std::string> ChecksumWarnings(const ChecksumReport& report);

// ---- folders ------------------------------------------------------------------

struct FolderListing {
  // Every regular file below the folder, named as the folder as given joined
  // with the path below it, in byte order. Symbolic links below the folder
  // are left out, whatever they point to, and so are pipes, sockets and
  // devices.
  std::vector<std::string> files;
  // "<folder>: <reason>" for every folder below that could not be read.
  std::vector<std::string> errors;
};

// Lists the files below folder (a symbolic link given as folder itself is
// followed). Stopped: kCancelled. An unreadable folder itself: kCannotOpenInput
// with "<folder>: <reason>".
Result<FolderListing> ListFilesBelow(const std::string& folder, const JobControl& control = {});

}  // namespace quelda::tools
