// A fresh folder for one test, removed with everything in it afterwards, a
// fixture around it, and small file and process helpers.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tools/Job.h"
#include "tools/Platform.h"

namespace quelda::test {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A fresh folder under `base` (a folder on a file system of its own).
  explicit TempDir(const std::filesystem::path& base) {
    std::random_device rd;
    for (;;) {
      fPath = base / ("quelda-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(fPath)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(fPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(fPath, ec);
  }

  const std::filesystem::path& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return (fPath / name).string(); }

  // Number of entries in the folder (to see that no temporary file is left).
  std::size_t Count() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(fPath), std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path fPath;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test that works in a fresh folder of its own: dir_ is the folder, d_ the
// folder with a trailing "/" to put names behind.
class FolderTest : public ::testing::Test {
 protected:
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir tmp_;
  std::filesystem::path dir_ = tmp_.Path();
  std::string d_ = dir_.string() + "/";
};

// A job control that asks the operation to stop at its first progress
// report (which the throttle always passes on), so a run over several chunks
// is cancelled midway, deterministically.
class StopAtFirstReport {
 public:
  tools::JobControl Control() {
    return {fSource.get_token(), [this](std::uint64_t, std::uint64_t) {
              ++fReports;
              fSource.request_stop();
            }};
  }
  int Reports() const { return fReports; }

 private:
  std::stop_source fSource;
  int fReports = 0;
};

// Runs fn in a child process in which no file may grow beyond `bytes` bytes
// (a write past that fails with EFBIG, which the tools take for a full
// disk); returns the child's exit code, fn's return value, or -1.
template <class Fn>
int WithFileSizeLimit(rlim_t bytes, Fn fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    ::_exit(fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A copy of /bin/sleep running from `path`. While it runs, nobody, root
// included, can open that file for writing ("text file busy"), which makes
// it a read-only file for tests that run as root.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) : fPath(path) {
    std::filesystem::copy_file("/bin/sleep", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::string program = path;
    char seconds[] = "30";
    char* argv[] = {program.data(), seconds, nullptr};
    if (::posix_spawn(&fPid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      fPid = 0;
      return;
    }
    // Wait until the program really runs from the file.
    const std::string exe = "/proc/" + std::to_string(fPid) + "/exe";
    for (int i = 0; i < 200; ++i) {
      std::error_code ec;
      if (std::filesystem::read_symlink(exe, ec) == std::filesystem::path(path)) break;
      ::usleep(10000);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() { Stop(); }

  bool Started() const { return fPid > 0; }
  void Stop() {
    if (fPid > 0) {
      ::kill(fPid, SIGKILL);
      ::waitpid(fPid, nullptr, 0);
      fPid = 0;
    }
  }

 private:
  std::string fPath;
  pid_t fPid = 0;
};

}  // namespace quelda::test
