#include "tools/Splitter.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <memory>
#include <optional>

#include "tools/Interrupt.h"
#include "tools/Platform.h"

namespace quelda::tools {
namespace {

// Pieces are copied through a buffer of at most this size, whatever their
// size, so a large piece size cannot exhaust memory.
constexpr std::size_t kCopyBuffer = std::size_t{4} << 20;
// What a split reads through the buffer to start a piece before the kernel
// copies the rest.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;

// An index is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxIndexSize = 1u << 20;

constexpr std::string_view kIndexLine2 = "无法修改或删除此文件!!!            ";
constexpr std::string_view kIndexLine3 =
    "你可以使用扩展名为 .qsp 的文件来重新结合已粉碎的文件!!!        ";

std::string ReadFailureText(const std::string& path, int err) {
  return "无法读取文件 \"" + FullPath(path) + "\". " + ErrnoErrorText(err);
}

long PlainRead(int fd, void* buffer, std::size_t n) {
  return static_cast<long>(::read(fd, buffer, n));
}

// Reads up to n bytes, retrying after interruptions; throws with the read
// failure text of `path`.
std::size_t ReadSome(const detail::ReadFunction& read, int fd, void* buffer, std::size_t n,
                     const std::string& path) {
  for (;;) {
    const long got = read(fd, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (!RetryAfter(errno)) throw Error(ReadFailureText(path, errno));
  }
}

// Moves up to n bytes between the descriptors' offsets inside the kernel,
// without a trip through our memory (see detail::CopyFunction).
std::optional<std::size_t> KernelCopySome(int from, int to, std::size_t n) {
  for (;;) {
    const ssize_t c = ::copy_file_range(from, nullptr, to, nullptr, n, 0);
    if (c >= 0) return static_cast<std::size_t>(c);
    if (errno != EINTR || InterruptRequested()) return std::nullopt;
  }
}

// Opens an index in an open folder for reading, without waiting (a FIFO
// with no writer opens at once). The name must not lead through a stream's
// name: "/dev/stdin", "/dev/fd/N" or "/proc/<pid>/fd/N", or a link to one,
// names whatever a descriptor holds, not a file beside the pieces; err is
// then ELOOP. Not open, with err set, on failure.
File OpenIndex(int folder, const std::string& name, int& err) {
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  long fd;
  do fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
  while (fd < 0 && RetryAfter(errno));
  if (fd < 0 && errno == ENOSYS) {
    // A kernel without openat2 (before 5.6): the names of streams are
    // refused by their text.
    char real[PATH_MAX];
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    const ssize_t n = ::readlink(path.c_str(), real, sizeof real - 1);
    const std::string_view link =
        n > 0 ? std::string_view(real, static_cast<std::size_t>(n)) : std::string_view();
    if (link.starts_with("/proc/") || link.starts_with("/dev/fd/") || link.starts_with("/dev/std")) {
      err = ELOOP;
      return File();
    }
    do fd = ::openat(folder, name.c_str(), static_cast<int>(how.flags));
    while (fd < 0 && RetryAfter(errno));
  }
  err = fd < 0 ? errno : 0;
  return File(static_cast<int>(fd));
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

Outcome Refusal(Status status, std::string_view text) { return Outcome::Refused(status, std::string(text)); }

// The files a split has written so far, removed unless the split keeps them.
class WrittenPieces {
 public:
  WrittenPieces() = default;
  WrittenPieces(const WrittenPieces&) = delete;
  WrittenPieces& operator=(const WrittenPieces&) = delete;
  ~WrittenPieces() {
    if (!fKeep)
      for (const std::string& name : fNames) ::unlink(name.c_str());
  }
  void Add(std::string name) { fNames.push_back(std::move(name)); }
  void Keep() noexcept { fKeep = true; }

 private:
  std::vector<std::string> fNames;
  bool fKeep = false;
};

// Whether an existing name reaches the file `source` describes (through a
// link or as another name of it).
bool ReachesSource(const std::string& name, const struct stat& source) noexcept {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino;
}

// Creates a new file of that name for writing. Whatever had the name goes
// first: a file of an earlier split, or a link, which is removed itself and
// never written through. Throws Error with the create-failure text.
File CreateFresh(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) throw Error(CreateFailureText(name, errno));
  int fd;
  do fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error(CreateFailureText(name, errno));
  return File(fd);
}

}  // namespace

std::string PieceName(std::string_view source, std::int64_t n) {
  std::string name(source);
  name += '.';
  name += std::to_string(n);
  name += ".qsp";
  return name;
}

std::string IndexName(std::string_view source) {
  std::string name(source);
  name += ".qlf";
  return name;
}

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(bytes.substr(start, i - start));
      ++i;
      if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::optional<std::string> MakeIndexText(std::string_view fileName, std::int64_t pieces) {
  // Line 4 is read back trimmed and up to its first line end: a name that
  // would not come back whole cannot go in.
  if (fileName.find_first_of("\r\n") != std::string_view::npos || TrimBlanks(fileName) != fileName) {
    return std::nullopt;
  }
  std::optional<std::string> name = Utf8ToGbk(fileName);
  if (!name) return std::nullopt;
  const std::string lines[] = {std::string(kIndexMagic), *Utf8ToGbk(kIndexLine2),
                               *Utf8ToGbk(kIndexLine3), *name, std::to_string(pieces)};
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::optional<IndexData> ParseIndexText(std::string_view bytes) {
  const std::vector<std::string> lines = SplitTextLines(bytes);
  if (lines.size() < 5 || !EqualsIgnoringAsciiCase(lines[0], kIndexMagic)) return std::nullopt;
  // A split never writes a negative count.
  const std::optional<std::int32_t> pieces = TryStrToInt(lines[4]);
  if (!pieces || *pieces < 0) return std::nullopt;
  // Line 4 comes from outside: it may only name a file beside the index.
  const std::optional<std::string> name = GbkToUtf8(TrimBlanks(lines[3]));
  if (!name || name->empty() || *name == "." || *name == ".." ||
      name->find('/') != std::string::npos) {
    return std::nullopt;
  }
  return IndexData{*name, *pieces};
}

namespace detail {

Result<SplitOutput> SplitFileWith(const std::string& path, std::int64_t pieceKb,
                                  const JobControl& control, const ReadFunction& read,
                                  const CopyFunction& copy) {
  try {
    if (pieceKb <= 0) return Outcome::Failed(std::string(kPieceSizeNotPositive));
    if (pieceKb > std::numeric_limits<std::int64_t>::max() / 1024) {
      return Outcome::Failed(std::string(kPieceSizeTooLarge));
    }
    if (TrimBlanks(path).empty()) return Refusal(Status::kNoInputName, kSpecifyFileFirst);
    const auto pieceBytes = static_cast<std::uint64_t>(pieceKb) * 1024u;
    // The name goes into the index; one GBK lacks is refused before any piece.
    const std::string indexName = IndexName(path);
    if (!MakeIndexText(NamePart(path), 0)) return Outcome::Failed(std::string(kNameNotGbk));

    // Only a regular file can be split. A FIFO or a device is refused
    // before it is opened (opening a FIFO waits for a writer), and the open
    // itself never waits.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return Refusal(Status::kCannotOpenInput, kCannotReadSource);
    }
    File source;
    try {
      source = File::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    } catch (const IoError&) {
      return Refusal(Status::kCannotOpenInput, kCannotReadSource);
    }
    if (::fstat(source.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return Refusal(Status::kCannotOpenInput, kCannotReadSource);
    }
    const std::uint64_t total = source.Size();
    if (total / pieceBytes + (total % pieceBytes != 0) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return Outcome::Failed(std::string(kTooManyPieces));
    }

    // No piece and no index may be the source under another name.
    if (ReachesSource(indexName, st)) return Outcome::Failed(std::string(kPieceIsSource));
    // An index left from an earlier split would name that split's pieces
    // beside this one's if this one stopped midway: it goes first.
    if (::unlink(indexName.c_str()) != 0 && errno != ENOENT) {
      return Outcome::Failed(CreateFailureText(indexName, errno));
    }

    const std::size_t bufferSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, kCopyBuffer));
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferSize]);
    // The bytes go from the source to the pieces inside the kernel until the
    // files do not allow it, then through the buffer from where that left
    // off. A piece's first bytes always come through the buffer: they show
    // there is a piece to make.
    bool kernelCopy = static_cast<bool>(copy);
    ProgressThrottle progress(control.progress);
    // Whatever ends the split before its index is written takes back every
    // piece (and the index) it wrote.
    WrittenPieces written;
    std::uint64_t done = 0;
    std::int64_t pieces = 0;
    for (bool atEnd = false; !atEnd;) {
      // One piece: its first chunk decides whether there is one at all.
      std::uint64_t inPiece = 0;
      File piece;
      while (inPiece < pieceBytes) {
        if (control.StopRequested()) return Outcome::Stopped();  // written goes with its pieces
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, pieceBytes - inPiece));
        std::optional<std::size_t> moved;
        if (kernelCopy && piece.IsOpen()) {
          moved = copy(source.Fd(), piece.Fd(), want);
          kernelCopy = moved.has_value();
        } else if (kernelCopy) {
          want = std::min(want, kFirstChunk);
        }
        const std::size_t got =
            moved ? *moved : ReadSome(read, source.Fd(), buffer.get(), want, path);
        if (got == 0) {
          atEnd = true;
          break;
        }
        if (!piece.IsOpen()) {
          std::string pieceName = PieceName(path, pieces + 1);
          if (ReachesSource(pieceName, st)) return Outcome::Failed(std::string(kPieceIsSource));
          piece = CreateFresh(pieceName);
          written.Add(std::move(pieceName));
          ++pieces;
        }
        if (!moved) piece.Write(buffer.get(), got);
        inPiece += got;
        done += got;
        progress.Report(done, total);
      }
      if (piece.IsOpen()) piece.Close();
    }
    if (control.StopRequested()) return Outcome::Stopped();

    const std::string text = *MakeIndexText(NamePart(path), pieces);
    File index = CreateFresh(indexName);
    written.Add(indexName);
    index.Write(text.data(), text.size());
    index.Close();
    written.Keep();
    source.Close();
    return {Outcome::Done(std::string(kSplitJoinDone)), SplitOutput{pieces, indexName}};
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace detail

Result<SplitOutput> SplitFile(const std::string& path, std::int64_t pieceKb, const JobControl& control) {
  return detail::SplitFileWith(path, pieceKb, control, PlainRead, KernelCopySome);
}

Result<JoinOutput> JoinFiles(const std::string& indexPath, const JobControl& control) {
  return detail::JoinFilesWith(indexPath, control, KernelCopySome);
}

namespace detail {

Result<JoinOutput> JoinFilesWith(const std::string& indexPath, const JobControl& control,
                                 const CopyFunction& copy) {
  try {
    if (TrimBlanks(indexPath).empty()) return Refusal(Status::kNoInputName, kSpecifyFileFirst);

    // The folder is opened once: the index, the pieces and the output are
    // all found in it, whatever happens to its name meanwhile.
    int folderFd;
    do folderFd = ::open(FolderOf(indexPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (folderFd < 0 && errno == EINTR);
    if (folderFd < 0) return Outcome::Failed(OpenFailureText(indexPath, errno));
    const File folder(folderFd);

    std::string text;
    {
      int err = 0;
      File index = OpenIndex(folder.Fd(), std::string(NamePart(indexPath)), err);
      if (err == ELOOP) return Refusal(Status::kRefused, kIndexDamaged);  // a stream's name
      if (!index.IsOpen()) return Outcome::Failed(OpenFailureText(indexPath, err));
      struct stat st {};
      if (::fstat(index.Fd(), &st) != 0) return Outcome::Failed(OpenFailureText(indexPath, errno));
      // A FIFO, a device or a folder is no index (and a FIFO would wait for a writer).
      if (!S_ISREG(st.st_mode)) return Refusal(Status::kRefused, kIndexDamaged);
      if (static_cast<std::uint64_t>(st.st_size) > kMaxIndexSize)
        return Refusal(Status::kRefused, kIndexDamaged);
      text.resize(static_cast<std::size_t>(st.st_size));
      text.resize(index.Read(text.data(), text.size()));
    }
    const std::optional<IndexData> data = ParseIndexText(text);
    if (!data) return Refusal(Status::kRefused, kIndexDamaged);
    const std::string output = std::string(FolderPart(indexPath)) + data->fileName;

    // Every piece must be there before anything is written, and the pieces
    // must be what a split makes: all of one size but the last, which is
    // not larger and, like every piece, not empty. Anything else is not the
    // set this index was written for.
    std::uint64_t total = 0;
    std::uint64_t pieceSize = 0;
    for (std::int64_t i = 1; i <= data->pieces; ++i) {
      const std::string name = PieceName(output, i);
      // A link among the pieces is not followed: it could bring in any file.
      struct stat st {};
      if (::fstatat(folder.Fd(), PieceName(data->fileName, i).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Outcome::Failed(OpenFailureText(name, errno));
      }
      if (!S_ISREG(st.st_mode)) return Outcome::Failed(OpenFailureText(name, EISDIR));
      const auto size = static_cast<std::uint64_t>(st.st_size);
      if (i == 1) pieceSize = size;
      if (size == 0 || size > pieceSize || (i < data->pieces && size != pieceSize)) {
        return Refusal(Status::kRefused, kIndexDamaged);
      }
      total += size;
    }

    std::unique_ptr<ReplacingFile> out;
    try {
      // The name comes from the index: a link of that name is replaced, not
      // followed to a file elsewhere.
      out = std::make_unique<ReplacingFile>(
          output, ReplacingFile::Options{.followLinks = false, .folder = folder.Fd()});
    } catch (const Error&) {
      return Refusal(Status::kCannotOpenOutput, kCannotCreateJoined);
    }
    std::unique_ptr<std::uint8_t[]> buffer;
    bool kernelCopy = static_cast<bool>(copy);  // until the files say otherwise
    ProgressThrottle progress(control.progress);
    std::uint64_t done = 0;
    for (std::int64_t i = 1; i <= data->pieces; ++i) {
      const std::string name = PieceName(output, i);
      int pieceFd;
      do
        pieceFd = ::openat(folder.Fd(), PieceName(data->fileName, i).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      while (pieceFd < 0 && errno == EINTR);
      if (pieceFd < 0) return Outcome::Failed(OpenFailureText(name, errno));
      File piece(pieceFd);
      struct stat st {};
      if (::fstat(piece.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Outcome::Failed(OpenFailureText(name, EISDIR));
      }
      std::uint64_t left = piece.Size();
      while (left > 0) {
        if (control.StopRequested()) return Outcome::Stopped();  // out removes its temporary file
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBuffer, left));
        std::optional<std::size_t> moved;
        if (kernelCopy) {
          moved = copy(piece.Fd(), out->Out().Fd(), n);
          kernelCopy = moved.has_value();
          if (moved == 0u) throw Error(std::string(kStreamReadError));  // the piece ended early
        }
        if (moved) {
          n = *moved;
        } else {
          if (!buffer) buffer.reset(new std::uint8_t[kCopyBuffer]);
          ReadWhole(piece, buffer.get(), n);
          out->Write(buffer.get(), n);
        }
        left -= n;
        done += n;
        progress.Report(done, total);
      }
      piece.Close();
    }
    if (control.StopRequested()) return Outcome::Stopped();
    out->Commit();
    return {Outcome::Done(std::string(kSplitJoinDone)), JoinOutput{data->pieces, output}};
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace detail

}  // namespace quelda::tools
