#include "tools/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

#include "tools/Errors.h"
#include "tools/Files.h"
#include "tools/Interrupt.h"

namespace quelda::tools {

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
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A hidden name for the temporary file, in the target's folder.
std::string TempName(std::string_view name) {
  std::string base(name);
  if (base.size() > 200) base.resize(200);
  return "." + base + "." + RandomSuffix() + ".tmp";
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kDigits[gen() % (sizeof kDigits - 1)];
  return s;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target, const Options& options) : fTarget(target) {
  if (fTarget.empty()) throw IoError(kFileNotFound);
  if (options.folder >= 0) {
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
  if (!exists && errno != ENOENT) throw IoError::FromErrno(errno);
  if (exists && !options.followLinks && !S_ISREG(st.st_mode)) {
    // A link, a pipe or a device: its name is replaced, nothing is written
    // through it. A folder cannot be replaced.
    if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
  } else if (exists) {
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
    if (::faccessat(fFolder.Fd(), fName.c_str(), W_OK, 0) != 0) throw IoError::FromErrno(errno);
  }

  fMode = options.mode >= 0               ? static_cast<unsigned>(options.mode) & 07777
          : exists && S_ISREG(st.st_mode) ? st.st_mode & 07777
                                          : 0666 & ~CurrentUmask();
  fModeForced = options.mode >= 0;
  fReplacesFile = exists && S_ISREG(st.st_mode);
  if (options.secret && fReplacesFile && st.st_uid != ::geteuid()) {
    // A secret is never handed to whoever made the file first: it is ours,
    // and ours only.
    fMode = 0600;
    fReplacesFile = false;
  }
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
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw IoError::FromErrno(errno);
  for (int attempt = 0;; ++attempt) {
    std::string temp = TempName(fName);
    fd = ::openat(fFolder.Fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fFile = File(fd);
      SetTemporaryName(std::move(temp));
      break;
    }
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
    if (!keepAcls && name.starts_with("system.posix_acl_")) continue;
    const ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t read = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    if (read < 0) continue;
    // What the file system or the process's rights refuse is left out.
    (void)!::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0);
  }
}

}  // namespace

void ReplacingFile::KeepAttributes() noexcept {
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
  if (fDone) return;
  fDone = true;
  if (fFile.IsOpen()) {
    File closing = std::move(fFile);
  }
  if (!fTempName.empty()) ::unlinkat(fFolder.Fd(), fTempName.c_str(), 0);
}

void ReplacingFile::Commit() {
  if (fDone) return;
  try {
    if (fTempName.empty() && !fNameless) {
      fFile.Close();
      fDone = true;
      return;
    }
    if (::fsync(fFile.Fd()) != 0 && errno != EINVAL && errno != EROFS) throw IoError::FromErrno(errno);
    KeepAttributes();  // the owner first: a change of owner clears set-id bits
    if (::fchmod(fFile.Fd(), static_cast<mode_t>(fMode)) != 0) throw IoError::FromErrno(errno);
    if (fNameless) NameTemporary();
    fFile.Close();
    if (::renameat(fFolder.Fd(), fTempName.c_str(), fFolder.Fd(), fName.c_str()) != 0) {
      throw IoError::FromErrno(errno);
    }
  } catch (...) {
    Abandon();
    throw;
  }
  fDone = true;
}

Outcome SaveStringToFile(const std::string& fileName, std::string_view bytes) {
  try {
    std::optional<ReplacingFile> out;
    try {
      out.emplace(fileName, ReplacingFile::Options{.mode = 0600, .secret = true});
    } catch (const IoError& e) {
      return Outcome::Failed("无法创建文件 \"" + FullPath(fileName) + "\". " + e.what());
    }
    out->Write(bytes.data(), bytes.size());
    out->Commit();
    return Outcome::Done();
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace quelda::tools
