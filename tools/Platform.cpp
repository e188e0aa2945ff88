/*
 * Gathers the services the tools share. These are error codes and texts, with
 * FailureOfCurrentException turning a caught exception into an Outcome; text helpers; GBK
 * conversion through iconv; integer parsing with a "$" hex prefix; wiped secret strings; path
 * splitting; and File, an owning descriptor. File's open, read and write check the interrupt flag
 * and end with Interrupted once a stop is requested. ReplacingFile writes into a nameless or
 * hidden temporary file in the target's folder, opened once. Commit syncs that file, gives it the
 * old file's owner, mode and attributes, then renames it over the target; Abandon or the
 * destructor removes it instead.
 */
#include "tools/Platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "crypto/CryptoBase.h"
#include "tools/Interrupt.h"

namespace quelda::tools {

// ---- errors ---------------------------------------------------------------

std::string IoErrorText(int code) {
  switch (code) {
    case kFileNotFound: return "文件未找到";
    case kInvalidFileName: return "无效的文件名";
    case kTooManyOpenFiles: return "打开的文件过多";
    case kAccessDenied: return "文件存取被拒";
    case kReadBeyondEnd: return "读取超过文件尾";
    case kDiskFull: return "磁盘已满";
    case kInvalidNumericInput: return "无效的数字输入";
    // Any code outside the named ones is shown as a numbered I/O error, with the code itself as
    // the number.
    default: return std::string("Ｉ/Ｏ错误").append(std::to_string(code)).append("！");
  }
}

// Several errno values collapse into one code, and every other value passes through unchanged.
int IoErrorCode(int err) noexcept {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EILSEQ: return kInvalidFileName;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    default: return err;
  }
}

namespace {

// A value counts as mapped when its code differs from it, and ENOENT counts as mapped always, even
// if kFileNotFound happened to equal it.
bool IsMapped(int err) noexcept {
  const int code = IoErrorCode(err);
  return code != err || err == ENOENT;
}

}  // namespace

std::string ErrnoErrorText(int err) {
  // Unmapped errno values never go through IoErrorText's switch, where a raw errno could match one
  // of the named codes and get the wrong text.
  if (IsMapped(err)) return IoErrorText(IoErrorCode(err));
  return std::string("Ｉ/Ｏ错误").append(std::to_string(err)).append("！");
}

IoError::IoError(int code) : Error(IoErrorText(code)), fCode(code) {}

// The stored code is the mapped one, but the text comes from the raw errno.
IoError IoError::FromErrno(int err) { return IoError(IoErrorCode(err), ErrnoErrorText(err)); }

namespace {

std::string ConvertErrorText(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 24);
  s.append("'").append(text).append("' 并非有效的整数值");
  return s;
}

}  // namespace

ConvertError::ConvertError(std::string_view text) : Error(ConvertErrorText(text)) {}

std::string WithFullStop(std::string_view text) {
  std::string s(text);
  // A '.' is added only when the last byte sorts above '.'. "磁盘已满" gains one, because its last
  // UTF-8 byte is above 0x80. "x!" and "x." do not, since '!' sorts below '.'.
  if (!s.empty() && static_cast<unsigned char>(s.back()) > static_cast<unsigned char>('.')) s += '.';
  return s;
}

// This must be called inside a catch block, because the bare throw rethrows the exception being
// handled. Interrupted is caught first, so a stop becomes kCancelled and not a failure.
Outcome FailureOfCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const Interrupted&) {
      return Outcome::Stopped();  // the program is to stop: no failure to report
    } catch (const Error& e) {
      return Outcome::Failed(e.what());
    } catch (const std::bad_alloc&) {
      return Outcome::Failed("内存不足");
    } catch (const std::exception& e) {
      return Outcome::Failed(e.what());
    } catch (...) {
      return Outcome::Failed("未知错误");
    }
  } catch (...) {
    // Building the text itself failed (no memory): an empty kFailed.
    return Outcome{Status::kFailed, {}};
  }
}

// ---- texts ----------------------------------------------------------------

std::string WithLineFeeds(std::string_view text) {
  // A CR or a CRLF each becomes one LF, and a lone LF stays: "a\r\nb\rc" becomes "a\nb\nc".
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  // Every control byte and the space count as blank. Bytes from 0x80 up do not, so multi-byte
  // UTF-8 characters at the ends are kept.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// One iconv pass fills a buffer sized for the whole output. The second call, with null input,
// flushes any shift state. The conversion fails when either call fails or when input is left over,
// for example a character the target lacks.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 2 + 4, '\0');  // GBK <-> UTF-8 grows at most 3/2
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  const bool ok = r != static_cast<std::size_t>(-1) && srcLeft == 0 &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  const std::size_t used = out.size() - dstLeft;
  if (!ok) {
    // The partial output may hold secret bytes, so it is zeroed before it is dropped.
    Wipe(out);
    return std::nullopt;
  }
  // Shrink in place: no copy of the (possibly secret) bytes is left behind.
  crypto::SecureFill(out.data() + used, 0, out.size() - used);
  out.resize(used);
  return out;
}

}  // namespace

// iconv is given the name CP936 for the GBK side.
std::optional<std::string> Utf8ToGbk(std::string_view utf8) { return Convert("CP936", "UTF-8", utf8); }
std::optional<std::string> GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "CP936", gbk); }

// Zeroes only up to the current size, not the spare capacity; WipeCapacity below covers the rest.
void Wipe(std::string& s) noexcept {
  crypto::SecureFill(s.data(), 0, s.size());
  s.clear();
}

namespace {

// Zeroes every byte the string owns, past its length too (a short string
// keeps its bytes inside the object), and empties it.
void WipeCapacity(std::string& s) noexcept {
  s.resize(s.capacity());  // within the capacity: no allocation, cannot throw
  crypto::SecureFill(s.data(), 0, s.size());
  s.clear();
}

}  // namespace

// Swapping moves the buffer without copying the secret bytes. s is left holding text's previous
// buffer, which is zeroed to its full capacity and emptied.
void SecretString::Take(std::string& s) noexcept {
  text.swap(s);
  WipeCapacity(s);
}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) {
    // Copy then move: the old text is wiped by the move assignment, and a failed allocation in the
    // copy leaves *this unchanged.
    SecretString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    // This object's own bytes are zeroed before it takes over the other's buffer.
    WipeCapacity(text);
    Take(other.text);
  }
  return *this;
}

SecretString::~SecretString() { WipeCapacity(text); }

// Accepts leading spaces only (no tabs and no trailing blanks), an optional sign and an optional
// "$" for hex. A sign or "$" with no digits after it gives nullopt. "-$80000000" is 2^31, within
// the negative limit, so it gives INT32_MIN; "$80000000" gives nullopt.
std::optional<std::int32_t> TryStrToInt(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    unsigned digit;
    if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
    else if (base == 16 && ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
    else if (base == 16 && ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
    else return std::nullopt;
    value = value * base + digit;
    // The check runs after every digit, so value stays at most 2^31 before the next multiply and
    // can never overflow 64 bits.
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

std::int32_t StrToInt(std::string_view text) {
  if (auto v = TryStrToInt(text)) return *v;
  throw ConvertError(text);
}

// ---- paths ----------------------------------------------------------------

std::string_view FolderPart(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) noexcept {
  return path.substr(FolderPart(path).size());
}

// "" gives ".", "/x" gives "/" and "a/b/c" gives "a/b".
std::string FolderOf(std::string_view path) {
  const std::string_view folder = FolderPart(path);
  if (folder.empty()) return ".";
  if (folder.size() == 1) return "/";
  return std::string(folder.substr(0, folder.size() - 1));
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // On failure the path is returned unchanged. Normalizing removes "." and ".." by text alone,
  // without resolving links.
  return ec ? path : full.lexically_normal().string();
}

// ---- files ----------------------------------------------------------------

bool SameFile(const std::string& a, const std::string& b) noexcept {
  struct stat sa {}, sb {};
  // Links are followed, and files are compared by device and inode. The result is false if either
  // name cannot be stat'd.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<int> StreamDescriptor(std::string_view path) noexcept {
  int fd = -1;
  if (path == "/dev/stdout") {
    fd = STDOUT_FILENO;
  } else if (path == "/dev/stderr") {
    fd = STDERR_FILENO;
  } else {
    // "/dev/fd/5" and "/proc/self/fd/5" both give 5. A matching prefix followed by anything but 1
    // to 9 digits gives nullopt right away, and nine digits always fit in an int.
    for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
      if (!path.starts_with(prefix)) continue;
      const std::string_view digits = path.substr(prefix.size());
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
      fd = 0;
      for (char c : digits) fd = fd * 10 + (c - '0');
    }
  }
  // F_GETFD fails for a closed descriptor, so only a descriptor that is open now is returned.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return std::nullopt;
  return fd;
}

File::File(File&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fFd >= 0) ::close(fFd);
    fFd = other.fFd;
    other.fFd = -1;
  }
  return *this;
}

File::~File() {
  if (fFd >= 0) ::close(fFd);
}

File File::Open(const std::string& path, int flags, unsigned mode) {
  // An empty path is refused as not found, without any system call.
  if (path.empty()) throw IoError(kFileNotFound);
  ThrowIfInterrupted();
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  while (fd < 0 && RetryAfter(errno));
  if (fd < 0) throw IoError::FromErrno(errno);
  // The descriptor is wrapped before the checks, so a throw from fstat or from the folder test
  // closes it.
  File f(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw IoError::FromErrno(errno);
  // Opening a folder read-only succeeds, so folders are refused here instead.
  if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
  return f;
}

File File::OpenRead(const std::string& path) { return Open(path, O_RDONLY); }

std::size_t File::Read(void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  // The loop reads until n bytes are in or the end of the file is reached, so a short count means
  // end of file only. The interrupt flag is checked before every call.
  while (done < n) {
    ThrowIfInterrupted();
    const ssize_t r = ::read(fFd, p + done, n - done);
    if (r < 0) {
      if (RetryAfter(errno)) continue;
      throw IoError::FromErrno(errno);
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

void File::ReadExact(void* buffer, std::size_t n) {
  if (Read(buffer, n) != n) throw IoError(kReadBeyondEnd);
}

void File::Write(const void* buffer, std::size_t n) {
  auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ThrowIfInterrupted();
    const ssize_t r = ::write(fFd, p + done, n - done);
    if (r < 0) {
      if (RetryAfter(errno)) continue;
      throw IoError::FromErrno(errno);
    }
    // A zero-byte write is taken as a full disk, so the loop cannot spin.
    if (r == 0) throw IoError(kDiskFull);
    done += static_cast<std::size_t>(r);
  }
}

std::uint64_t File::Size() const {
  struct stat st {};
  if (::fstat(fFd, &st) != 0) throw IoError::FromErrno(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void File::Close() {
  if (fFd < 0) return;
  const int fd = fFd;
  // fFd is cleared first, so a throw leaves no descriptor for the destructor to close a second
  // time. EINTR from close is not reported and the close is not retried.
  fFd = -1;
  if (::close(fd) != 0 && errno != EINTR) throw IoError::FromErrno(errno);
}

// ---- replacing a file -----------------------------------------------------

namespace {

std::string RandomSuffix();

// The process's umask, read without changing it (umask(2) would, for a
// moment, for every thread).
mode_t CurrentUmask() {
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  // The fallback sets the mask for a moment and then restores it.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A hidden name for the temporary file, in the target's folder.
std::string TempName(std::string_view name) {
  std::string base(name);
  // A 200-byte cut keeps "." + base + "." + 8 + ".tmp" at most 214 bytes.
  if (base.size() > 200) base.resize(200);
  return "." + base + "." + RandomSuffix() + ".tmp";
}

std::string RandomSuffix() {
  // Each thread has its own generator, seeded from random_device mixed with the pid. A name that
  // already exists is caught by the EEXIST retries of the callers.
  static thread_local std::mt19937_64 gen{std::random_device{}() ^
                                          static_cast<std::uint64_t>(::getpid())};
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kDigits[gen() % (sizeof kDigits - 1)];
  return s;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target, const Options& options) : fTarget(target) {
  if (fTarget.empty()) throw IoError(kFileNotFound);
  if (options.folder >= 0) {
    // The folder descriptor the caller supplied is duplicated, so the caller keeps its own.
    const int fd = ::fcntl(options.folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw IoError::FromErrno(errno);
    fFolder = File(fd);
  } else {
    if (const std::optional<int> stream = StreamDescriptor(fTarget)) {
      // Written through the descriptor the caller was given, where it stands.
      const int fd = ::fcntl(*stream, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) throw IoError::FromErrno(errno);
      fFile = File(fd);
      return;
    }
    struct stat lst {};
    if (options.followLinks && ::lstat(fTarget.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      // Replace the file the link names, not the link.
      if (char* real = ::realpath(fTarget.c_str(), nullptr)) {
        fTarget = real;
        std::free(real);
      }
    }
    // From here on everything happens relative to the folder, opened once.
    int fd;
    do fd = ::open(FolderOf(fTarget).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw IoError::FromErrno(errno);
    fFolder = File(fd);
  }
  fName = NamePart(fTarget);
  if (fName.empty()) throw IoError(kAccessDenied);  // "folder/" names a folder

  struct stat st {};
  const bool exists =
      ::fstatat(fFolder.Fd(), fName.c_str(), &st, options.followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  // A missing target is fine; any other stat error ends construction.
  if (!exists && errno != ENOENT) throw IoError::FromErrno(errno);
  if (exists && !options.followLinks && !S_ISREG(st.st_mode)) {
    // A link, a pipe or a device: its name is replaced, nothing is written
    // through it. A folder cannot be replaced.
    if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
  } else if (exists) {
    // Only with followLinks: a pipe or device reached here is written directly, and Commit then
    // only closes it.
    if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: there is nothing to rename over.
      int fd;
      do fd = ::openat(fFolder.Fd(), fName.c_str(), O_WRONLY | O_CLOEXEC);
      while (fd < 0 && RetryAfter(errno));
      if (fd < 0) throw IoError::FromErrno(errno);
      fFile = File(fd);
      fFolder = File();
      return;
    }
    // A regular file that this process may not write is refused before anything is written, even
    // though replacing it would need only the folder's rights.
    if (::faccessat(fFolder.Fd(), fName.c_str(), W_OK, 0) != 0) throw IoError::FromErrno(errno);
  }

  // With no mode given, an existing regular file at 0644 keeps 0644, and a new file under umask
  // 022 gets 0644. A given mode of 0100755 keeps only 0755.
  fMode = options.mode >= 0                   ? static_cast<unsigned>(options.mode) & 07777
          : exists && S_ISREG(st.st_mode) ? st.st_mode & 07777
                                          : 0666 & ~CurrentUmask();
  fModeForced = options.mode >= 0;
  fReplacesFile = exists && S_ISREG(st.st_mode);
  if (options.secret && fReplacesFile && st.st_uid != ::geteuid()) {
    // A secret is never handed to whoever made the file first: it is ours,
    // and ours only.
    fMode = 0600;
    // Clearing this also stops KeepAttributes from copying the other owner's ids and attributes.
    fReplacesFile = false;
  }
  // When the target does not exist, st stays zeroed; these fields are used only when fReplacesFile
  // is set.
  fOwner = st.st_uid;
  fGroup = st.st_gid;
  // Owner-only until Commit(), and nameless where the file system can.
  int fd;
  do fd = ::openat(fFolder.Fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    fFile = File(fd);
    fNameless = true;
    return;
  }
  // These errors mean the file system or the kernel lacks O_TMPFILE, so a named hidden file is
  // used instead. Any other error ends construction.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw IoError::FromErrno(errno);
  for (int attempt = 0;; ++attempt) {
    std::string temp = TempName(fName);
    fd = ::openat(fFolder.Fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fFile = File(fd);
      SetTemporaryName(std::move(temp));
      break;
    }
    // O_EXCL never reuses an existing name. A clash is retried with a new suffix, up to 102 tries.
    if (errno != EEXIST || attempt > 100) throw IoError::FromErrno(errno);
  }
}

void ReplacingFile::SetTemporaryName(std::string name) {
  fTemp = std::string(FolderPart(fTarget)) + name;
  fTempName = std::move(name);
}

namespace {

// Copies the extended attributes of the file `from` names to the open file
// `to`, ACLs only with keepAcls; what cannot be copied is left out.
void CopyExtendedAttributes(const std::string& from, int to, bool keepAcls) {
  // The first call asks for the list's size, the second fills it. The list is a series of
  // NUL-terminated names.
  const ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
  if (listSize <= 0) return;
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
  if (got <= 0) return;
  names.resize(static_cast<std::size_t>(got));
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    // ACL attributes are skipped unless keepAcls is set.
    if (!keepAcls && name.starts_with("system.posix_acl_")) continue;
    const ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) continue;
    // A value is stored with the length actually read, which may differ from the size asked about
    // first.
    value.resize(static_cast<std::size_t>(size));
    const ssize_t read = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    if (read < 0) continue;
    // What the file system or the process's rights refuse is left out.
    (void)!::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0);
  }
}

}  // namespace

void ReplacingFile::KeepAttributes() noexcept {
  // Only a regular file being replaced passes its owner, group and attributes on. The chown is
  // tried only when they differ from this process's effective ids, and its failure is ignored.
  if (!fReplacesFile) return;
  // Only root may give a file away; anyone else keeps what is theirs.
  if (fOwner != ::geteuid() || fGroup != ::getegid())
    (void)!::fchown(fFile.Fd(), static_cast<uid_t>(fOwner), static_cast<gid_t>(fGroup));
  try {
    // Permission bits set by the caller are not widened again by an ACL.
    // The replaced file, reached through the folder opened at the start.
    const std::string replaced = "/proc/self/fd/" + std::to_string(fFolder.Fd()) + "/" + fName;
    CopyExtendedAttributes(replaced, fFile.Fd(), !fModeForced);
  } catch (...) {
    // Out of memory for the attributes' names: the data matters more.
  }
}

// Gives the nameless O_TMPFILE file a hidden name in the folder, because renameat needs a name to
// move over the target. A name that is already taken is retried, as in the constructor.
void ReplacingFile::NameTemporary() {
  const std::string fdPath = "/proc/self/fd/" + std::to_string(fFile.Fd());
  for (int attempt = 0;; ++attempt) {
    std::string temp = TempName(fName);
    // Without /proc, AT_EMPTY_PATH does the same where the process may use it.
    if (::linkat(AT_FDCWD, fdPath.c_str(), fFolder.Fd(), temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fFile.Fd(), "", fFolder.Fd(), temp.c_str(), AT_EMPTY_PATH) == 0)) {
      SetTemporaryName(std::move(temp));
      return;
    }
    if (errno != EEXIST || attempt > 100) throw IoError::FromErrno(errno);
  }
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Abandon() noexcept {
  // fDone makes this run once. After Commit it does nothing, and the target is never touched here.
  if (fDone) return;
  fDone = true;
  if (fFile.IsOpen()) {
    // Moving into a local closes the descriptor at the end of the block, and any close error is
    // dropped. A nameless file simply disappears then.
    File closing = std::move(fFile);
  }
  if (!fTempName.empty()) ::unlinkat(fFolder.Fd(), fTempName.c_str(), 0);
}

// The steps run in order: sync, owner and attributes, mode, naming a nameless file, close, rename.
// A direct descriptor (a stream or device) is only closed. Any failure abandons the temporary file
// and rethrows, so the target stays as it was.
void ReplacingFile::Commit() {
  if (fDone) return;
  try {
    if (fTempName.empty() && !fNameless) {
      fFile.Close();
      fDone = true;
      return;
    }
    // EINVAL and EROFS mean the file cannot be synced at all, which is not a failure of the
    // written data.
    if (::fsync(fFile.Fd()) != 0 && errno != EINVAL && errno != EROFS) throw IoError::FromErrno(errno);
    KeepAttributes();  // the owner first: a change of owner clears set-id bits
    // Until here the file has stayed 0600, so nobody else could read it while it was written.
    if (::fchmod(fFile.Fd(), static_cast<mode_t>(fMode)) != 0) throw IoError::FromErrno(errno);
    if (fNameless) NameTemporary();
    fFile.Close();
    // The rename replaces the target in one step: a reader sees either the old file or the new
    // one.
    if (::renameat(fFolder.Fd(), fTempName.c_str(), fFolder.Fd(), fName.c_str()) != 0) {
      throw IoError::FromErrno(errno);
    }
  } catch (...) {
    Abandon();
    throw;
  }
  fDone = true;
}

// ---- file streams ---------------------------------------------------------

namespace {

// Builds the text what "full path". reason, with the path made absolute by FullPath.
std::string StreamFailureText(std::string_view what, const std::string& path, std::string_view reason) {
  std::string text(what);
  text += " \"";
  text += FullPath(path);
  text += "\". ";
  text += reason;
  return text;
}

}  // namespace

std::string OpenFailureText(const std::string& path, int err) {
  return StreamFailureText("无法打开文件", path, ErrnoErrorText(err));
}

std::string CreateFailureText(const std::string& path, int err) {
  return StreamFailureText("无法创建文件", path, ErrnoErrorText(err));
}

File OpenStream(const std::string& path, int flags) {
  try {
    return File::Open(path, flags);
  } catch (const IoError& e) {
    throw Error(StreamFailureText("无法打开文件", path, e.what()));
  }
}

File CreateStream(const std::string& path, mode_t mode) {
  try {
    // Unlike ReplacingFile, this creates or truncates the file in place, under the given mode.
    return File::Open(path, O_RDWR | O_CREAT | O_TRUNC, mode);
  } catch (const IoError& e) {
    throw Error(StreamFailureText("无法创建文件", path, e.what()));
  }
}

void ReadWhole(File& file, void* buffer, std::size_t n) {
  // A short read, meaning the end of the file came too soon, becomes the fixed stream read error.
  if (file.Read(buffer, n) != n) throw Error(std::string(kStreamReadError));
}

}  // namespace quelda::tools
