#include "tools/Trash.h"

#include <mntent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "tools/Platform.h"

extern char** environ;

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

// Removes a file, link or folder with everything in it, never following a
// link. A folder whose permissions forbid listing or deleting inside it is
// opened up first (trash often holds read-only folders).
void RemoveTree(const fs::path& path, std::error_code& ec) {
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return;
  if (fs::is_directory(st)) {
    if ((st.permissions() & fs::perms::owner_all) != fs::perms::owner_all) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
      ec.clear();  // if that failed, the removal below says why
    }
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code inner;
      RemoveTree(it->path(), inner);
      if (inner && !ec) ec = inner;
    }
    if (ec) return;
  }
  fs::remove(path, ec);
}

std::string FailureText(const fs::path& path, const std::error_code& ec) {
  return "无法清空回收站：\"" + path.string() + "\". " + ErrnoErrorText(ec.value());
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
    std::error_code ec;
    for (fs::directory_iterator it(trash + "/files", ec), end; !ec && it != end; it.increment(ec)) {
      ++n;
    }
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

// Empties one trash folder; the first failure goes to result.
void EmptyTrashFolder(const std::string& trash, Outcome& result) {
  auto fail = [&](const fs::path& p, const std::error_code& ec) {
    if (result.Ok()) result = Outcome::Failed(FailureText(p, ec));
  };
  for (const char* sub : {"files", "info", "expunged"}) {
    const fs::path folder = fs::path(trash) / sub;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code inner;
      RemoveTree(it->path(), inner);
      if (inner) fail(it->path(), inner);
    }
    if (ec) fail(folder, ec);
  }
  std::error_code ec;
  const fs::path sizes = fs::path(trash) / "directorysizes";
  if (fs::exists(fs::symlink_status(sizes, ec))) {
    fs::remove(sizes, ec);
    if (ec) fail(sizes, ec);
  }
}

}  // namespace

Outcome EmptyTrash() {
  const std::string trash = TrashDirectory();
  if (trash.empty()) return Outcome::Refused(Status::kRefused, "找不到回收站：未设置 HOME");
  return EmptyTrash(std::vector<std::string>{trash});
}

Outcome EmptyTrash(const std::vector<std::string>& trashes) {
  try {
    Outcome result = Outcome::Done();
    for (const std::string& trash : trashes) EmptyTrashFolder(trash, result);
    return result;
  } catch (...) {
    return FailureOfCurrentException();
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
