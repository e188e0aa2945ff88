// Splitting a file into numbered pieces with a five-line index file, and
// joining the pieces again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

inline constexpr std::int64_t kDefaultPieceKb = 1000;

// Texts shown to the user.
inline constexpr std::string_view kSplitJoinDone = "已完成！";
inline constexpr std::string_view kSpecifyFileFirst = "请首先指定文件!";
inline constexpr std::string_view kCannotReadSource = "无法读取您指定的文件，请您重试.";
inline constexpr std::string_view kIndexDamaged = "文件已损坏.";
inline constexpr std::string_view kCannotCreateJoined = "抱歉,无法创建文件,请您重试";
inline constexpr std::string_view kPieceSizeNotPositive = "文件片段大小必须大于 0 KB";
inline constexpr std::string_view kPieceSizeTooLarge = "文件片段大小过大";
inline constexpr std::string_view kTooManyPieces = "文件片段过多，请指定更大的文件片段大小";
inline constexpr std::string_view kNameNotGbk = "文件名含有无法写入索引文件的字符";
inline constexpr std::string_view kPieceIsSource = "文件片段或索引文件与源文件为同一文件";

// The first line of an index, compared ignoring the case of ASCII letters.
inline constexpr std::string_view kIndexMagic = "Quelda Main File";

// "<source>.<n>.qsp" and "<source>.qlf", the source path as given.
std::string PieceName(std::string_view source, std::int64_t n);
std::string IndexName(std::string_view source);

// Divides stored text into lines: a line ends at CR, LF or CR LF; a last line
// without an end counts; a zero byte ends the text.
std::vector<std::string> SplitTextLines(std::string_view bytes);

// The index file's bytes (GBK, each line ended by CR LF) for a source file
// name (UTF-8, without folder) and a piece count; nullopt when the name
// cannot be written in GBK or would not be read back as it is: a line break
// in it, a blank or control character at either end.
std::optional<std::string> MakeIndexText(std::string_view fileName, std::int64_t pieces);

struct IndexData {
  std::string fileName;  // line 4, trimmed, UTF-8; a plain name
  std::int32_t pieces;   // line 5
};

// Reads an index's bytes; nullopt (the index is damaged) when there are fewer
// than five lines, line 1 is not the magic text, line 5 is not an integer
// or is negative,
// or line 4 is not a plain file name (empty after trimming, "." or "..",
// holding a "/", or not GBK).
std::optional<IndexData> ParseIndexText(std::string_view bytes);

struct SplitOutput {
  std::int64_t pieces = 0;
  std::string indexPath;
};

// Splits `path` into pieces of pieceKb × 1024 bytes beside it and writes the
// index; kOk with the text kSplitJoinDone. Refusals before anything is
// written: kNoInputName (kSpecifyFileFirst) for a blank path,
// kCannotOpenInput (kCannotReadSource) when the source cannot be opened for
// reading or is no regular file (a FIFO, a device: refused without waiting); kFailed with kPieceSizeNotPositive, kPieceSizeTooLarge,
// kTooManyPieces or kNameNotGbk, and kPieceIsSource for an index name that
// reaches the source (a link to it, another name of it). Pieces and the
// index are new files: a link of their name is replaced, never written
// through. An index of the same name goes before the
// first piece is written (kFailed with its create-failure text when it
// cannot), so no index is ever left beside pieces of another split.
// Failures midway are kFailed with the create-failure text of a piece or the
// index, kPieceIsSource for a piece name that reaches the source, or the
// read-failure text when the source cannot be read to its end;
// cancelled between chunks, kCancelled. Either way every piece this run wrote
// is removed and no index is left.
Result<SplitOutput> SplitFile(const std::string& path, std::int64_t pieceKb,
                              const JobControl& control = {});

struct JoinOutput {
  std::int64_t pieces = 0;
  std::string outputPath;
};

// Joins the pieces an index names into the file line 4 names, in the index's
// folder; kOk with the text kSplitJoinDone. The folder (the folder part of
// indexPath as given) is opened once; the index, the pieces and the output
// are found and made relative to it, so a folder renamed or replaced
// meanwhile changes nothing. An index that is no regular file (a FIFO is
// refused without waiting for a writer, a folder, a device) or is reached
// through a stream's name ("/dev/stdin", "/dev/fd/N", "/proc/<pid>/fd/N",
// or a link to one) is a damaged index. Pieces are read without
// following links (a link among them is refused), and a link named like the
// output is replaced, not followed. Every piece must exist before the
// output is touched; the output is written to a temporary file that replaces
// it only when complete, so a failed or cancelled join leaves an existing
// file as it was and no new one. Pieces of sizes no split makes (not all of
// one size but the last, the last larger, an empty one) are refused as a
// damaged index. Outcomes: kNoInputName (kSpecifyFileFirst),
// kRefused (kIndexDamaged), kCannotOpenOutput (kCannotCreateJoined), kFailed
// with the open-failure text of the index or of a piece or a read or write
// failure, kCancelled.
Result<JoinOutput> JoinFiles(const std::string& indexPath, const JobControl& control = {});

namespace detail {
// Reads from a descriptor as read(2) does; tests put in one that fails.
using ReadFunction = std::function<long(int fd, void* buffer, std::size_t n)>;
// Moves up to n bytes from one descriptor's offset to the other's inside the
// kernel, as copy_file_range(2) does: the count moved (0 at the end of
// `from`), or nullopt, with nothing moved, where the kernel will not (a
// pipe, a file system without it, a failure). What it refuses goes through
// a buffer instead, from where it left off, and a real failure shows there
// with its own text. Tests put in one that refuses; empty: never tried.
using CopyFunction = std::function<std::optional<std::size_t>(int from, int to, std::size_t n)>;
Result<SplitOutput> SplitFileWith(const std::string& path, std::int64_t pieceKb,
                                  const JobControl& control, const ReadFunction& read,
                                  const CopyFunction& copy = {});
Result<JoinOutput> JoinFilesWith(const std::string& indexPath, const JobControl& control,
                                 const CopyFunction& copy);
}  // namespace detail

}  // namespace quelda::tools
