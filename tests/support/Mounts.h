// File systems made for a test: the test process moves into a mount
// namespace of its own whose mounts nobody else sees and which vanish with
// the process (loop devices mounted with "-o loop" are freed with them).
// Needs root, mount namespaces and the mkfs programs; a test that cannot
// have them skips, saying why.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quelda::test {

// Enters a private mount namespace once per process. Empty when that
// worked, else why not.
inline std::string PrivateMounts() {
  static const std::string why = []() -> std::string {
    if (::geteuid() != 0) return "making file systems needs root";
    if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace of our own (unshare)";
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "cannot make the mounts private";
    return "";
  }();
  return why;
}

// Runs a shell command quietly; true when it succeeded.
inline bool Shell(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// A folder on tmpfs for files that must lie in memory, or empty when
// /dev/shm is not tmpfs.
inline std::string TmpfsFolder() {
  struct statfs s {};
  if (::statfs("/dev/shm", &s) != 0 || static_cast<unsigned long>(s.f_type) != 0x01021994ul) return "";
  return "/dev/shm";
}

}  // namespace quelda::test
