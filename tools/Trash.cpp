#include "tools/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>
#include <thread>

#include "tools/Platform.h"

extern char** environ;

namespace quelda::tools {
namespace {

std::string FailureText(const std::string& path, int err) {
  return "无法清空回收站：\"" + path + "\". " + ErrnoErrorText(err);
}

// Where emptying first failed.
struct Failure {
  std::string path;
  int err = 0;
};

bool Fail(Failure& failure, const std::string& path, int err) {
  if (failure.err == 0) failure = {path, err};
  return false;
}

// Opens the folder `name` of the folder `dir` for reading, never through a
// link: -1 with errno (ELOOP for a link, ENOTDIR for anything else).
int OpenFolderAt(int dir, const char* name) {
  int fd;
  do fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The names in an open folder, without "." and "..". False with errno when
// it cannot be read.
bool ListFolder(int fd, std::vector<std::string>& names) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int err = errno;
    ::close(copy);
    errno = err;
    return false;
  }
  ::rewinddir(dir);  // the copy shares the offset of any earlier listing
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  errno = err;
  return err == 0;
}

// Opens the folder `name` of `dir` (on the device `device`) to delete what
// is in it: never through a link, never onto another volume mounted there
// (EXDEV), and opened up to its owner first where it denies reading,
// writing or searching (a trash often holds read-only folders). -1 with
// errno.
int OpenFolderForRemoval(int dir, const char* name, dev_t device) {
  int fd = OpenFolderAt(dir, name);
  if (fd < 0 && errno == EACCES) {
    // AT_SYMLINK_NOFOLLOW: a link put there meanwhile is refused, not followed.
    if (::fchmodat(dir, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) {
      errno = EACCES;
      return -1;
    }
    fd = OpenFolderAt(dir, name);
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != device) {
    const int err = st.st_dev != device ? EXDEV : errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if ((st.st_mode & S_IRWXU) != S_IRWXU) {
    (void)!::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);  // if refused, the removal says why
  }
  return fd;
}

bool RemoveAt(int dir, dev_t device, const std::string& name, const std::string& shown, Failure& failure);

// Removes everything in the open folder `fd`; `shown` is its path for a
// message.
bool EmptyFolder(int fd, dev_t device, const std::string& shown, Failure& failure) {
  std::vector<std::string> names;
  if (!ListFolder(fd, names)) return Fail(failure, shown, errno);
  for (const std::string& name : names) {
    if (!RemoveAt(fd, device, name, shown + "/" + name, failure)) return false;
  }
  return true;
}

// Removes the entry `name` of the open folder `dir`: a file or a link
// itself, a folder with everything in it.
bool RemoveAt(int dir, dev_t device, const std::string& name, const std::string& shown, Failure& failure) {
  // unlinkat removes anything but a folder, a link included, and says
  // EISDIR for a folder.
  if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR) return Fail(failure, shown, errno);
  {
    const File folder(OpenFolderForRemoval(dir, name.c_str(), device));
    if (!folder.IsOpen()) return Fail(failure, shown, errno);
    if (!EmptyFolder(folder.Fd(), device, shown, failure)) return false;
  }
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
  return Fail(failure, shown, errno);
}

// Opens a trash folder as it is now: its parent by name, then the folder
// itself without following a link; "<top>/.Trash/<uid>" step by step from
// <top>, with ".Trash" a real folder with the sticky bit. The folder must
// belong to the user (EPERM otherwise). Not open, with err set, when it
// cannot be; ENOENT: there is no such trash (any more).
File OpenTrashFolder(const std::string& trash, int& err) {
  const uid_t user = ::getuid();
  const std::string name(NamePart(trash));
  err = ENOENT;
  if (name.empty()) return File();
  auto openNamed = [](const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return File(fd);
  };
  File parent;
  const std::string parentPath = FolderOf(trash);
  struct stat st {};
  if (trash.ends_with("/.Trash/" + std::to_string(user))) {
    const File top = openNamed(FolderOf(parentPath));
    if (top.IsOpen()) parent = File(OpenFolderAt(top.Fd(), ".Trash"));
    if (!parent.IsOpen() || ::fstat(parent.Fd(), &st) != 0) {
      err = errno;
      return File();
    }
    if ((st.st_mode & S_ISVTX) == 0) {
      err = EPERM;
      return File();
    }
  } else {
    parent = openNamed(parentPath);
    if (!parent.IsOpen()) {
      err = errno;
      return File();
    }
  }
  File folder(OpenFolderAt(parent.Fd(), name.c_str()));
  if (!folder.IsOpen() || ::fstat(folder.Fd(), &st) != 0) {
    err = errno;
    return File();
  }
  if (st.st_uid != user) {
    err = EPERM;
    return File();
  }
  err = 0;
  return folder;
}

}  // namespace

std::string TrashDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/Trash";
  return {};
}

std::size_t TrashItemCount() {
  const std::string trash = TrashDirectory();
  if (trash.empty()) return 0;
  return TrashItemCount(std::vector<std::string>{trash});
}

std::size_t TrashItemCount(const std::vector<std::string>& trashes) {
  std::size_t n = 0;
  for (const std::string& trash : trashes) {
    int err = 0;
    const File folder = OpenTrashFolder(trash, err);
    if (!folder.IsOpen()) continue;
    const File files(OpenFolderAt(folder.Fd(), "files"));
    std::vector<std::string> items;
    if (files.IsOpen() && ListFolder(files.Fd(), items)) n += items.size();
  }
  return n;
}

std::vector<std::string> MountPoints() {
  std::vector<std::string> points;
  FILE* table = ::setmntent("/proc/self/mounts", "re");
  if (table == nullptr) return points;
  mntent entry {};
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
    // The kernel's own file systems hold no trash, and looking into an
    // automounter's folder would mount whatever it serves.
    const std::string_view type = entry.mnt_type;
    if (type == "autofs" || type == "proc" || type == "sysfs" || type == "devpts" || type.starts_with("cgroup")) {
      continue;
    }
    points.emplace_back(entry.mnt_dir);
  }
  ::endmntent(table);
  return points;
}

std::vector<std::string> VolumeTrashDirectories(const std::vector<std::string>& topDirs) {
  const uid_t user = ::getuid();
  const std::string uid = std::to_string(user);
  std::vector<std::string> found;
  auto isFolder = [](const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // Only folders of this user are taken: another user's folder of that name
  // is none of ours to empty.
  for (const std::string& top : topDirs) {
    const std::string base = top.ends_with('/') ? top : top + "/";
    struct stat shared {}, own {};
    if (isFolder(base + ".Trash", shared) && (shared.st_mode & S_ISVTX) != 0 &&
        isFolder(base + ".Trash/" + uid, own) && own.st_uid == user) {
      found.push_back(base + ".Trash/" + uid);
    }
    if (isFolder(base + ".Trash-" + uid, own) && own.st_uid == user) found.push_back(base + ".Trash-" + uid);
  }
  return found;
}

std::vector<std::string> TrashDirectories(const std::vector<std::string>& topDirs) {
  std::vector<std::string> all;
  if (std::string home = TrashDirectory(); !home.empty()) all.push_back(std::move(home));
  for (std::string& trash : VolumeTrashDirectories(topDirs)) {
    // A volume mounted twice, or the home trash seen again, counts once.
    bool seen = false;
    for (const std::string& known : all) seen = seen || known == trash || SameFile(known, trash);
    if (!seen) all.push_back(std::move(trash));
  }
  return all;
}

std::string EmptyTrashQuestion(std::size_t items) {
  return "确实要永久删除回收站中的这 " + std::to_string(items) + " 项吗？";
}

namespace {

// One trash folder, opened and checked, with what it held when emptying
// began.
struct OpenedTrash {
  std::string path;
  File folder, files, info, expunged;
  dev_t device = 0;
  std::vector<std::string> items, infos, expungedItems;
};

// Opens the sub-folder `name` of a trash and lists it; a sub-folder that is
// missing or no folder (a link, a file) holds nothing. False on a failure.
bool OpenPart(OpenedTrash& trash, const char* name, File& part, std::vector<std::string>& names,
              Failure& failure) {
  const std::string shown = trash.path + "/" + name;
  part = File(OpenFolderForRemoval(trash.folder.Fd(), name, trash.device));
  if (!part.IsOpen())
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR || Fail(failure, shown, errno);
  return ListFolder(part.Fd(), names) || Fail(failure, shown, errno);
}

}  // namespace

Outcome EmptyTrash() {
  const std::string trash = TrashDirectory();
  if (trash.empty()) return Outcome::Refused(Status::kRefused, "找不到回收站：未设置 HOME");
  return EmptyTrash(std::vector<std::string>{trash});
}

Result<TrashReport> EmptyTrash(const std::vector<std::string>& trashes, const JobControl& control) {
  TrashReport report;
  try {
    Failure failure;
    // Every folder is opened and checked now, after the question, and only
    // its descriptors are used from here on.
    std::vector<OpenedTrash> opened;
    for (const std::string& path : trashes) {
      OpenedTrash trash;
      trash.path = path;
      int err = 0;
      trash.folder = OpenTrashFolder(path, err);
      if (!trash.folder.IsOpen()) {
        if (err != ENOENT) Fail(failure, path, err);
        continue;
      }
      struct stat st {};
      if (::fstat(trash.folder.Fd(), &st) != 0) {
        Fail(failure, path, errno);
        continue;
      }
      trash.device = st.st_dev;
      OpenPart(trash, "files", trash.files, trash.items, failure);
      OpenPart(trash, "info", trash.info, trash.infos, failure);
      OpenPart(trash, "expunged", trash.expunged, trash.expungedItems, failure);
      report.total += trash.items.size();
      opened.push_back(std::move(trash));
    }

    ProgressThrottle progress(control.progress);
    std::size_t done = 0;
    auto finish = [&](Outcome outcome) -> Result<TrashReport> {
      if (outcome.Ok() && failure.err != 0) outcome = Outcome::Failed(FailureText(failure.path, failure.err));
      return {std::move(outcome), report};
    };
    for (OpenedTrash& trash : opened) {
      std::set<std::string> kept;  // items not removed: their information stays
      for (const std::string& item : trash.items) {
        if (control.StopRequested()) return finish(Outcome::Stopped());
        if (RemoveAt(trash.files.Fd(), trash.device, item, trash.path + "/files/" + item, failure)) {
          ++report.removed;
          if (trash.info.IsOpen()) {
            const std::string info = item + ".trashinfo";
            if (::unlinkat(trash.info.Fd(), info.c_str(), 0) != 0 && errno != ENOENT) {
              Fail(failure, trash.path + "/info/" + info, errno);
            }
          }
        } else {
          kept.insert(item + ".trashinfo");
        }
        progress.Report(++done, report.total);
      }
      // Information files of no item (left by another program) go too.
      for (const std::string& info : trash.infos) {
        if (kept.count(info) != 0 || !trash.info.IsOpen()) continue;
        const std::string item =
            info.ends_with(".trashinfo") ? info.substr(0, info.size() - 10) : std::string();
        struct stat st {};
        if (!item.empty() && trash.files.IsOpen() &&
            ::fstatat(trash.files.Fd(), item.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          continue;  // an item trashed meanwhile
        }
        RemoveAt(trash.info.Fd(), trash.device, info, trash.path + "/info/" + info, failure);
      }
      for (const std::string& item : trash.expungedItems) {
        if (control.StopRequested()) return finish(Outcome::Stopped());
        RemoveAt(trash.expunged.Fd(), trash.device, item, trash.path + "/expunged/" + item, failure);
      }
      // The cache of folder sizes describes items that are gone.
      if (::unlinkat(trash.folder.Fd(), "directorysizes", 0) != 0 && errno != ENOENT) {
        Fail(failure, trash.path + "/directorysizes", errno);
      }
    }
    return finish(Outcome::Done());
  } catch (...) {
    return {FailureOfCurrentException(), report};
  }
}

Outcome OpenTrash() {
  char program[] = "xdg-open";
  char target[] = "trash:///";
  char* argv[] = {program, target, nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (err != 0) {
    return Outcome::Failed(err == ENOENT ? "无法打开回收站：找不到 xdg-open"
                                         : "无法打开回收站：" + ErrnoErrorText(err));
  }
  // The opener hands over to the file manager and ends on its own time; a
  // thread of its own reaps it, so the caller never waits.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: it stays a zombie until this process ends.
  }
  return Outcome::Done();
}

}  // namespace quelda::tools
