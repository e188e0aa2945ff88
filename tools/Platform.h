// The platform layer of the file tools: text conversion to the code page in
// which passphrases are stored, the run-time error texts, integer text, path
// parts, file identity, files opened for reading or replaced safely, and the
// file streams the pages share (open and create with the texts the user is
// shown).
//
// Every text here is UTF-8 (messages, file names as given); GBK bytes appear
// only where bytes are stored or hashed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/Outcome.h"

namespace quelda::tools {

// ---- errors ---------------------------------------------------------------

// A failure with the text the user is shown (UTF-8, without the full stop the
// error box adds; see WithFullStop).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input/output error codes with texts of their own.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFileName = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;

// The text of an input/output error code: "文件未找到", "无效的文件名",
// "打开的文件过多", "文件存取被拒", "读取超过文件尾", "磁盘已满",
// "无效的数字输入", any other code "Ｉ/Ｏ错误%d！".
std::string IoErrorText(int code);

// The input/output error code for an errno value: ENOENT 2; ENOTDIR,
// ENAMETOOLONG, ELOOP, EINVAL, EILSEQ 3; EMFILE, ENFILE 4; EACCES, EPERM,
// EROFS, EISDIR, ETXTBSY, EBUSY 5; ENOSPC, EDQUOT, EFBIG 101; any other errno
// is its own code.
int IoErrorCode(int err) noexcept;

// The text for an errno value: that of the mapped code above, otherwise
// "Ｉ/Ｏ错误%d！" with the errno value (even where it equals one of the
// codes with a text of their own: EIO, 5, is "Ｉ/Ｏ错误5！").
std::string ErrnoErrorText(int err);

// A failed read, write, open or close.
class IoError : public Error {
 public:
  // what() is IoErrorText(code).
  explicit IoError(int code);
  // Code() is IoErrorCode(err), what() is ErrnoErrorText(err).
  static IoError FromErrno(int err);
  int Code() const noexcept { return fCode; }

 private:
  IoError(int code, const std::string& text) : Error(text), fCode(code) {}
  int fCode;
};

// A text that is not an integer: "'%s' 并非有效的整数值".
class ConvertError : public Error {
 public:
  explicit ConvertError(std::string_view text);
};

// The application's error box appends "." to a text unless its last
// character sorts at or before "." (texts ending in ".", "!", a blank or
// nothing are kept; Chinese characters, letters and digits get one).
std::string WithFullStop(std::string_view text);

// The kFailed outcome of the exception being handled, for the catch (...) at
// the edge of an operation: an Error's own text, "内存不足" when memory ran
// out, the text of any other exception; kCancelled for Interrupted
// (tools/Interrupt.h). Call only inside a handler.
Outcome FailureOfCurrentException() noexcept;

// ---- texts ----------------------------------------------------------------

// A text with its line breaks ("\r", "\r\n", "\n") as "\n": the tools'
// texts break lines with "\r" as the window's message boxes do, a terminal
// or a text widget wants "\n".
std::string WithLineFeeds(std::string_view text);

// Removes blanks and control characters (bytes up to 0x20) at both ends.
std::string_view TrimBlanks(std::string_view text) noexcept;

// UTF-8 to code page 936 (GBK) and back. nullopt when the text is not valid
// UTF-8 / GBK or holds a character the other side cannot represent.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// Overwrites a string's bytes with zeros (in a way the optimiser keeps) and
// empties it. For passphrases and keys.
void Wipe(std::string& s) noexcept;

// A secret text (a passphrase), wiped when it goes: its bytes are zeroed on
// destruction, on assignment and in the object a move leaves behind, so no
// copy outlives its owner. Copies are separate secrets, each wiped.
struct SecretString {
  std::string text;

  SecretString() noexcept = default;
  SecretString(const char* s) : text(s) {}                  // NOLINT: a literal converts
  SecretString(std::string_view s) : text(s) {}             // NOLINT
  SecretString(std::string&& s) noexcept { Take(s); }       // NOLINT: takes the buffer, wipes s
  SecretString(const SecretString& other) : text(other.text) {}
  SecretString(SecretString&& other) noexcept { Take(other.text); }
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  std::string_view View() const noexcept { return text; }
  bool Empty() const noexcept { return text.empty(); }

 private:
  void Take(std::string& s) noexcept;
};

// A text as a signed 32-bit integer: leading blanks, an optional "+" or "-",
// then decimal digits or "$" and hexadecimal digits (either case); nothing may
// follow. An empty text, a missing digit or a value outside the 32-bit range
// throws ConvertError.
std::int32_t StrToInt(std::string_view text);
std::optional<std::int32_t> TryStrToInt(std::string_view text) noexcept;

// ---- paths ----------------------------------------------------------------

// The folder part of a path: up to and including the last "/"; empty when
// there is none. NamePart is the rest.
std::string_view FolderPart(std::string_view path) noexcept;
std::string_view NamePart(std::string_view path) noexcept;

// The folder a path's file lies in, to open or create files there: the
// folder part without its last "/" ("/" for the root), "." when there is none.
std::string FolderOf(std::string_view path);

// The path made absolute against the working folder, with "." and ".."
// steps resolved by text (links are not followed); the path unchanged when
// the working folder cannot be read.
std::string FullPath(const std::string& path);

// ---- files ----------------------------------------------------------------

// The open descriptor a name stands for: 1 for "/dev/stdout", 2 for
// "/dev/stderr", N for "/dev/fd/N" and "/proc/self/fd/N". nullopt for any
// other name, or when that descriptor is not open. Such an output is a
// stream the caller was given, to be written through, never replaced.
std::optional<int> StreamDescriptor(std::string_view path) noexcept;

// True when both names reach one existing file (same device and inode,
// symbolic links followed), whatever their texts.
bool SameFile(const std::string& a, const std::string& b) noexcept;

// An open file descriptor, closed on destruction. Sizes and offsets are
// 64-bit. Every failure throws IoError.
class File {
 public:
  File() noexcept = default;
  explicit File(int fd) noexcept : fFd(fd) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens a file with open(2) flags and, with O_CREAT, mode (O_CLOEXEC is
  // added; an interrupted call is retried unless the program is to stop,
  // tools/Interrupt.h, as are Read and Write). A folder is refused with 5.
  // Throws IoError::FromErrno on failure.
  static File Open(const std::string& path, int flags, unsigned mode = 0);

  // Opens an existing file for reading only, so read-only files and files
  // on read-only media can be read. Throws IoError (e.g. 2, 5) on failure;
  // a folder is refused with 5.
  static File OpenRead(const std::string& path);

  bool IsOpen() const noexcept { return fFd >= 0; }
  int Fd() const noexcept { return fFd; }

  // Reads up to n bytes; returns fewer only at the end of the file, 0 there.
  std::size_t Read(void* buffer, std::size_t n);
  // Reads exactly n bytes; fewer is IoError 100 ("读取超过文件尾").
  void ReadExact(void* buffer, std::size_t n);
  // Writes all n bytes; a full disk is IoError 101 ("磁盘已满").
  void Write(const void* buffer, std::size_t n);
  // The file's size in bytes.
  std::uint64_t Size() const;
  // Closes now, reporting a failure (a later write-back error).
  void Close();

 private:
  int fFd = -1;
};

// Writes a new version of a file without touching the old one until the new
// one is complete: a temporary file is created in the target's folder,
// Commit() renames it over the target, and destruction without Commit()
// removes it. The temporary file has no name while it is written (O_TMPFILE;
// where the file system lacks that, a hidden name ".<name>.<letters>.tmp"),
// so a process killed midway leaves nothing behind, and it is readable by
// its owner only until Commit() gives it its final permission bits: what it
// holds (a decrypted file) is never open to others while it is written. A
// symbolic link as target is followed, so the file it names is replaced. An
// existing target keeps its permission bits; a new one gets the usual 0666
// less the umask. A replaced target's owner and group (where the process
// may set them: as root) and its extended attributes (ACLs among them) pass
// to the new version too, except for a secret (Options::secret) over
// another user's file. The new version is a new file: other hard links
// to the old one keep the old contents. An existing target that is not a regular file (a device
// such as /dev/null, a pipe) cannot be replaced and is written directly
// instead, and so is a stream name (StreamDescriptor): through a copy of the
// open descriptor, appending where it appends, never truncated or renamed
// over.
class ReplacingFile {
 public:
  struct Options {
    // False for a target named by a file rather than by the user (the
    // output of a join): a symbolic link, a pipe or a device of that name is
    // replaced itself, never followed or written through.
    bool followLinks = true;
    // The permission bits of the result; -1: those of an existing target, or
    // 0666 less the umask for a new one.
    int mode = -1;
    // The new version holds a secret (a decrypted file, a password): when
    // the file it replaces belongs to another user, it takes none of that
    // file's owner, group, permission bits or extended attributes (ACLs)
    // and is made as a new file, readable by its owner only.
    bool secret = false;
    // An open folder (a descriptor, which is not taken over) in which the
    // target is the last part of `target`'s name: everything is done
    // relative to it, so the folder cannot change underneath. Without it,
    // the target's folder is opened once, at the start, to the same end.
    int folder = -1;
  };

  // Throws IoError when the target cannot be written: a folder, a read-only
  // file (both 5), a missing folder (2), an unwritable folder (5), ...
  // Nothing is created then.
  explicit ReplacingFile(const std::string& target) : ReplacingFile(target, Options{}) {}
  ReplacingFile(const std::string& target, const Options& options);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  File& Out() noexcept { return fFile; }
  void Write(const void* buffer, std::size_t n) { fFile.Write(buffer, n); }
  // Flushes, closes and renames into place. Throws IoError; the temporary
  // file is then removed and the target is unchanged.
  void Commit();
  // Removes the temporary file now (also done by the destructor).
  void Abandon() noexcept;

  // The temporary file's name; empty when the target is written directly
  // or the temporary file has no name.
  const std::string& TempPath() const noexcept { return fTemp; }
  const std::string& Target() const noexcept { return fTarget; }

 private:
  // Gives the nameless temporary file a hidden name beside the target.
  void NameTemporary();
  void SetTemporaryName(std::string name);
  // Gives the new version the replaced target's owner, group and extended
  // attributes, as far as the process may.
  void KeepAttributes() noexcept;

  std::string fTarget;
  std::string fTemp;      // for TempPath()
  File fFolder;           // the target's folder (O_PATH)
  std::string fName;      // the target's name in it
  std::string fTempName;  // the temporary file's name in it, when it has one
  File fFile;
  unsigned fMode = 0;  // the permission bits the result gets at Commit()
  bool fReplacesFile = false;  // an existing regular file is replaced, whose attributes pass on
  bool fModeForced = false;    // Options::mode was given
  unsigned fOwner = 0, fGroup = 0;
  bool fNameless = false;
  bool fDone = false;
};

// ---- file streams ---------------------------------------------------------

// 无法打开文件 "<full path>". <reason>  /  无法创建文件 "<full path>". <reason>
// where the reason is ErrnoErrorText(err).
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

}  // namespace quelda::tools
