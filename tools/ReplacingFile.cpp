#include "tools/ReplacingFile.h"
#include "tools/Errors.h"
#include "tools/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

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

std::string TempName(const std::string& target) {
  std::string base(NamePart(target));
  if (base.size() > 200) base.resize(200);
  return FolderOf(target) + "/." + base + "." + RandomSuffix() + ".tmp";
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
  if (const std::optional<int> stream = StreamDescriptor(fTarget)) {
    // Written through the descriptor the caller was given, where it stands.
    const int fd = ::fcntl(*stream, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw IoError::FromErrno(errno);
    fFile = File(fd);
    return;
  }
  struct stat st {};
  const bool exists =
      (options.followLinks ? ::stat(fTarget.c_str(), &st) : ::lstat(fTarget.c_str(), &st)) == 0;
  if (exists && !options.followLinks && !S_ISREG(st.st_mode)) {
    // A link, a pipe or a device: its name is replaced, nothing is written
    // through it. A folder cannot be replaced.
    if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
  } else if (exists) {
    struct stat lst {};
    if (::lstat(fTarget.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      // Replace the file the link names, not the link.
      if (char* real = ::realpath(fTarget.c_str(), nullptr)) {
        fTarget = real;
        std::free(real);
      }
    }
    if (S_ISDIR(st.st_mode)) throw IoError(kAccessDenied);
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: there is nothing to rename over.
      fFile = File::Open(fTarget, O_WRONLY);
      return;
    }
    if (::access(fTarget.c_str(), W_OK) != 0) throw IoError::FromErrno(errno);
  } else if (errno != ENOENT) {
    throw IoError::FromErrno(errno);
  }

  fMode = options.mode >= 0               ? static_cast<unsigned>(options.mode) & 07777
          : exists && S_ISREG(st.st_mode) ? st.st_mode & 07777
                                          : 0666 & ~CurrentUmask();
  fModeForced = options.mode >= 0;
  fReplacesFile = exists && S_ISREG(st.st_mode);
  fOwner = st.st_uid;
  fGroup = st.st_gid;
  // Owner-only until Commit(), and nameless where the file system can.
  int fd;
  do fd = ::open(FolderOf(fTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    fFile = File(fd);
    fNameless = true;
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw IoError::FromErrno(errno);
  for (int attempt = 0;; ++attempt) {
    std::string temp = TempName(fTarget);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fFile = File(fd);
      fTemp = std::move(temp);
      break;
    }
    if (errno != EEXIST || attempt > 100) throw IoError::FromErrno(errno);
  }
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
    CopyExtendedAttributes(fTarget, fFile.Fd(), !fModeForced);
  } catch (...) {
    // Out of memory for the attributes' names: the data matters more.
  }
}

void ReplacingFile::NameTemporary() {
  const std::string fdPath = "/proc/self/fd/" + std::to_string(fFile.Fd());
  for (int attempt = 0;; ++attempt) {
    std::string temp = TempName(fTarget);
    // Without /proc, AT_EMPTY_PATH does the same where the process may use it.
    if (::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fFile.Fd(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0)) {
      fTemp = std::move(temp);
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
  if (!fTemp.empty()) ::unlink(fTemp.c_str());
}

void ReplacingFile::Commit() {
  if (fDone) return;
  try {
    if (fTemp.empty() && !fNameless) {
      fFile.Close();
      fDone = true;
      return;
    }
    if (::fsync(fFile.Fd()) != 0 && errno != EINVAL && errno != EROFS) throw IoError::FromErrno(errno);
    KeepAttributes();  // the owner first: a change of owner clears set-id bits
    if (::fchmod(fFile.Fd(), static_cast<mode_t>(fMode)) != 0) throw IoError::FromErrno(errno);
    if (fNameless) NameTemporary();
    fFile.Close();
    if (::rename(fTemp.c_str(), fTarget.c_str()) != 0) throw IoError::FromErrno(errno);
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
      out.emplace(fileName, ReplacingFile::Options{.mode = 0600});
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
