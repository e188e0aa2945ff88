/*
 * Exercises Shredder runs: each entry is a path or, when it names no existing file, a pattern;
 * each file is renamed to kShredTempName in its folder, overwritten in passes through a PassWriter
 * hook, then deleted. Each cycle gives three passes, of kinds 0 and 1 (buffers of those byte
 * values) and 2 (random bytes). The fixture records status callbacks and copies each run's
 * messages; injected writers record chunks, fail, shorten writes or only count. Further tests
 * cover rights, a taken temporary name, a stop request or progress reports through JobControl,
 * counters that persist between runs, and WildcardMatch.
 */
#include "tools/Shredder.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/Platform.h"
#include "tools/Random.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

// A std::string copy so it can be appended to folder paths.
const std::string kTemp(kShredTempName);

// A fresh folder per test; the shredder only ever works inside it.
class ShredderTest : public ::testing::Test {
 protected:
  // The status callback captures this, so a shredder made here must not outlive the fixture.
  Shredder MakeShredder(PassWriter writer = {}) {
    ShredOptions options;
    options.status = [this](const std::string& s) { statuses_.push_back(s); };
    options.passWriter = std::move(writer);
    return Shredder(std::move(options));
  }

  // Runs the shredder; the run's messages land in messages_.
  Result<ShredReport> Run(Shredder& shredder, const std::vector<std::string>& entries, int cycles,
                          const JobControl& control = {}) {
    // Copies the messages out so tests can compare them after the result is gone.
    Result<ShredReport> r = shredder.Run(entries, cycles, control);
    messages_ = r.value.messages;
    return r;
  }

  test::TempDir tmp_;
  // dir_ and d_ are initialised from tmp_, which must therefore stay declared before them.
  fs::path dir_ = tmp_.Path();
  std::string d_ = dir_.string() + "/";  // the folder with a trailing "/"
  std::vector<std::string> messages_;
  std::vector<std::string> statuses_;
};

// kind is the pass kind the writer was called with; offset and bytes are exactly what it was asked
// to write.
struct Chunk {
  int kind;
  std::uint64_t offset;
  std::string bytes;
  std::string fileName;  // the name the file had while it was written
};

// Must match the run's summary byte for byte, including the \r and \r\n breaks; SummaryOf(3, 1)
// reports 3 files and 1 error.
std::string SummaryOf(int shredded, int errors) {
  return "已完成粉碎：\r        " + std::to_string(shredded) + " 文件  \r\n发生[" +
         std::to_string(errors) + "]次错误";
}

// Reads the /proc/self/fd link, so it yields the name the open file has now, such as the temporary
// name, not the one given in the entry. Linux only.
std::string NameOfFd(int fd) {
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string();
}

// 5000 bytes split into a 4096-byte chunk and a 904-byte chunk per pass; two cycles of three
// passes make 12 chunks.
TEST_F(ShredderTest, DefaultCyclesWriteSixPassesOverA5000ByteFile) {
  std::vector<Chunk> chunks;
  Shredder shredder = MakeShredder(
      [&](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int kind) {
        chunks.push_back({kind, offset, std::string(reinterpret_cast<const char*>(data), n),
                          NameOfFd(fd)});
        return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
      });
  // The random passes come from the system's generator: the shared one,
  // which the decoy file's bytes depend on, does not move.
  const std::uint32_t seed = 0x0BADCAFEu;
  // Set to a known value so the test can show the runs left the shared seed unchanged.
  SetRandomSeed(seed);

  std::vector<std::string> randoms;  // each random pass's buffer, over two runs
  // Two runs, so random buffers are compared both within a run and across runs.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    chunks.clear();
    test::WriteFile(d_ + "victim.bin", std::string(5000, 'x'));
    EXPECT_TRUE(Run(shredder, {d_ + "victim.bin"}, kDefaultShredCycles).Ok());
    EXPECT_FALSE(fs::exists(d_ + "victim.bin"));
    EXPECT_FALSE(fs::exists(d_ + kTemp));

    ASSERT_EQ(chunks.size(), 12u);
    const int kinds[] = {0, 1, 2, 0, 1, 2};
    for (std::size_t pass = 0; pass < 6; ++pass) {
      const Chunk& first = chunks[2 * pass];
      const Chunk& last = chunks[2 * pass + 1];
      SCOPED_TRACE(pass);
      EXPECT_EQ(first.kind, kinds[pass]);
      EXPECT_EQ(last.kind, kinds[pass]);
      EXPECT_EQ(first.offset, 0u);
      EXPECT_EQ(last.offset, 4096u);
      ASSERT_EQ(first.bytes.size(), 4096u);
      ASSERT_EQ(last.bytes.size(), 904u);
      EXPECT_EQ(first.fileName, kTemp);
      if (kinds[pass] == 2)
        randoms.push_back(first.bytes);
      else
        EXPECT_EQ(first.bytes, std::string(4096, static_cast<char>(kinds[pass])));
      // The tail chunk repeats the start of the pass's one 4096-byte buffer rather than fresh
      // bytes.
      EXPECT_EQ(last.bytes, first.bytes.substr(0, 904));  // the same buffer's start
    }
  }
  EXPECT_EQ(RandomSeed(), seed);
  // Fresh bytes for every random pass, in one run and the next.
  ASSERT_EQ(randoms.size(), 4u);
  // Two runs times two random passes give four buffers, all pairwise different.
  for (std::size_t i = 0; i < randoms.size(); ++i) {
    for (std::size_t j = i + 1; j < randoms.size(); ++j) EXPECT_NE(randoms[i], randoms[j]) << i << " " << j;
  }
  // Counters are not reset by Run, so the two runs add up to 2.
  EXPECT_EQ(shredder.ShreddedCount(), 2);
  EXPECT_EQ(shredder.ErrorCount(), 0);
}

TEST_F(ShredderTest, FillPassBufferKinds) {
  Shredder shredder = MakeShredder();
  // Kind 7 is ignored, so the buffer still holds the ones written by kind 1.
  shredder.FillPassBuffer(1);
  shredder.FillPassBuffer(7);  // unknown kinds leave it alone
  for (std::uint8_t b : shredder.PassBuffer()) ASSERT_EQ(b, 1);
  shredder.FillPassBuffer(0);
  for (std::uint8_t b : shredder.PassBuffer()) ASSERT_EQ(b, 0);
}

// A zero-length file needs no chunk, yet is renamed, deleted and counted as shredded.
TEST_F(ShredderTest, EmptyFileIsRenamedAndDeletedWithoutWrites) {
  test::WriteFile(d_ + "empty", "");
  int writes = 0;
  Shredder shredder = MakeShredder([&](int, const std::uint8_t*, std::size_t n, std::uint64_t, int) {
    ++writes;
    return static_cast<long>(n);
  });
  EXPECT_EQ(Run(shredder, {d_ + "empty"}, 2).text, SummaryOf(1, 0));
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(fs::exists(d_ + "empty"));
}


// Only a1, a2 and a3 are expected to match: the hidden name, the longer suffix, the folder and the
// symlink are passed over. Three files, three passes, one small chunk each gives the nine writes,
// all under the temporary name.
TEST_F(ShredderTest, WildcardEntryShredsEachMatchThroughTheTemporaryName) {
  for (const char* name : {"a1.txt", "a2.txt", "a3.txt", "b.txt", ".a4.txt", "a5.txt.keep"}) {
    test::WriteFile(d_ + name, name);
  }
  fs::create_directory(d_ + "a6.txt");
  test::WriteFile(d_ + "outside.txt", "keep me");
  fs::create_symlink(d_ + "outside.txt", d_ + "a7.txt");

  std::vector<std::string> writtenAs;
  Shredder shredder = MakeShredder(
      [&](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int) {
        writtenAs.push_back(NameOfFd(fd));
        return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
      });
  EXPECT_EQ(Run(shredder, {d_ + "a*.txt"}, 1).text, SummaryOf(3, 0));

  EXPECT_EQ(statuses_, (std::vector<std::string>{"正在粉碎  a1.txt", "正在粉碎  a2.txt",
                                                 "正在粉碎  a3.txt"}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(writtenAs, std::vector<std::string>(9, kTemp));
  for (const char* gone : {"a1.txt", "a2.txt", "a3.txt"}) EXPECT_FALSE(fs::exists(d_ + gone));
  for (const char* kept : {"b.txt", ".a4.txt", "a5.txt.keep", "a6.txt", "a7.txt"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(d_ + kept))) << kept;
  }
  // The symlink was not followed, so its target keeps its contents.
  EXPECT_EQ(test::ReadFile(d_ + "outside.txt"), "keep me");
}

// "*" and "?" may be part of a file's name: an entry naming an existing file
// shreds that file alone; only an entry that names nothing is a pattern.
TEST_F(ShredderTest, EntryNamingAnExistingFileIsThatFileEvenWithWildcards) {
  for (const char* name : {"report?.doc", "report1.doc", "star*", "star1", "keep"}) {
    test::WriteFile(d_ + name, name);
  }
  Shredder shredder = MakeShredder();
  // Both entries name existing files, so each shreds only itself: 2 files.
  EXPECT_EQ(Run(shredder, {d_ + "report?.doc", d_ + "star*"}, 2).text, SummaryOf(2, 0));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep", "report1.doc", "star1"}));

  // The same counters continue, so one more file makes 3.
  EXPECT_EQ(Run(shredder, {d_ + "report*.doc"}, 2).text, SummaryOf(3, 0));
  EXPECT_FALSE(fs::exists(d_ + "report1.doc"));
  EXPECT_TRUE(fs::exists(d_ + "star1"));
}

// Every entry here (hidden file, folder with or without slash, symlink, dangling link, missing
// path, FIFO, unmatched pattern, empty string) yields one not-found message and one error, yet the
// run still counts as Ok and lists each entry as done.
TEST_F(ShredderTest, EntriesTheSearchDoesNotAdmitAreNotFound) {
  test::WriteFile(d_ + ".hidden", "h");
  fs::create_directory(d_ + "folder");
  test::WriteFile(d_ + "target", "t");
  fs::create_symlink(d_ + "target", d_ + "link");
  fs::create_symlink(d_ + "nowhere", d_ + "dangling");
  ::mkfifo((d_ + "fifo").c_str(), 0600);

  const std::vector<std::string> entries = {
      d_ + ".hidden", d_ + "folder", d_ + "folder/", d_ + "link", d_ + "dangling",
      d_ + "missing", d_ + "fifo", d_ + "nothing*", ""};
  Shredder shredder = MakeShredder();
  std::vector<std::string> expected;
  for (const std::string& entry : entries) expected.push_back("出错，文件未找到：     " + entry);
  const Result<ShredReport> r = Run(shredder, entries, 2);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(messages_, expected);
  EXPECT_EQ(r.value.done, entries);
  EXPECT_EQ(shredder.ErrorCount(), static_cast<std::int32_t>(entries.size()));
  EXPECT_EQ(test::ReadFile(d_ + "target"), "t");
  EXPECT_EQ(test::ReadFile(d_ + ".hidden"), "h");
  EXPECT_TRUE(fs::is_symlink(d_ + "link"));
  EXPECT_EQ(shredder.ShreddedCount(), 0);
}

// With the temporary name taken, the file is overwritten under its own name: one cycle of three
// one-chunk passes.
TEST_F(ShredderTest, ATakenTemporaryNameIsNeverReplaced) {
  test::WriteFile(d_ + kTemp, "someone else's file");
  test::WriteFile(d_ + "victim", std::string(100, 'v'));

  std::vector<std::string> writtenAs;
  Shredder shredder = MakeShredder(
      [&](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int) {
        writtenAs.push_back(NameOfFd(fd));
        return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
      });
  EXPECT_EQ(Run(shredder, {d_ + "victim"}, 1).text, SummaryOf(1, 0));
  EXPECT_EQ(writtenAs, std::vector<std::string>(3, "victim"));  // its own name
  EXPECT_FALSE(fs::exists(d_ + "victim"));
  EXPECT_EQ(test::ReadFile(d_ + kTemp), "someone else's file");

  // The rename itself refuses, and leaves both names as they were.
  test::WriteFile(d_ + "x", "x");
  // RenameNoReplace fails with EEXIST instead of replacing the existing file.
  EXPECT_EQ(RenameNoReplace(d_ + "x", d_ + kTemp), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test::ReadFile(d_ + "x"), "x");
}

// Mode 0440 denies writing to the owner, yet the file is shredded with no messages.
TEST_F(ShredderTest, ReadOnlyFileIsShredded) {
  test::WriteFile(d_ + "ro", std::string(10, 'r'));
  fs::permissions(d_ + "ro", fs::perms::owner_read | fs::perms::group_read);
  Shredder shredder = MakeShredder();
  Run(shredder, {d_ + "ro"}, 2);
  EXPECT_FALSE(fs::exists(d_ + "ro"));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(shredder.ShreddedCount(), 1);
}

// Runs fn in a child process as an ordinary user, whose rights the kernel
// checks: nobody when the test runs as root, else the test's own user.
// Returns fn's exit code, or -1.
template <class Fn>
int AsOrdinaryUser(Fn fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(125);
    }
    ::_exit(fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Overwriting needs only writing: files of mode 0000 and 0200 are shredded
// by their owner. A file the run cannot remove (its folder forbids it) is
// overwritten all the same and keeps the mode it had.
TEST_F(ShredderTest, FilesTheOwnerMayNotReadAreShreddedAndOneNotRemovedKeepsItsMode) {
  // As root the files and own/ are given to uid 65534 so the dropped child owns them; locked/ at
  // mode 0555 lets no ordinary user remove anything from it.
  const bool root = ::geteuid() == 0;
  const std::string own = d_ + "own/", locked = d_ + "locked/";
  fs::create_directories(own);
  fs::create_directories(locked);
  for (const std::string& f : {own + "none", own + "writeonly", locked + "kept"}) {
    test::WriteFile(f, "secret");
    ASSERT_TRUE(!root || ::chown(f.c_str(), 65534, 65534) == 0);
  }
  ASSERT_TRUE(!root || ::chown(own.c_str(), 65534, 65534) == 0);
  ASSERT_EQ(::chmod((own + "none").c_str(), 0), 0);
  ASSERT_EQ(::chmod((own + "writeonly").c_str(), 0200), 0);
  ASSERT_EQ(::chmod((locked + "kept").c_str(), 0), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

  // The child returns 100 unless exactly two files were shredded, so a wrong count cannot pass as
  // the error count.
  const int errors = AsOrdinaryUser([&] {
    Shredder shredder = MakeShredder();
    shredder.Run({own + "none", own + "writeonly", locked + "kept"}, 2);
    return shredder.ShreddedCount() == 2 ? shredder.ErrorCount() : 100;
  });
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(fs::exists(own + "none"));
  EXPECT_FALSE(fs::exists(own + "writeonly"));
  struct stat st {};
  ASSERT_EQ(::stat((locked + "kept").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  // Only root can read a mode-0 file, so only then is the overwrite of "kept" checked.
  if (root) {
    EXPECT_EQ(test::ReadFile(locked + "kept").find("secret"), std::string::npos);
  }
}

// The writer fails every kind-1 pass with ENOSPC, so only the first, zero-filled pass reaches the
// file, which is left under the temporary name; the file is removed each round so the next run can
// use that name again.
TEST_F(ShredderTest, FailingPassLeavesTheFileUnderTheTemporaryName) {
  for (bool detailed : {false, true}) {
    SCOPED_TRACE(detailed);
    messages_.clear();
    test::WriteFile(d_ + "f", std::string(5000, 'f'));
    Shredder shredder = MakeShredder(
        [](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int kind) {
          if (kind == 1) {
            errno = ENOSPC;
            return -1L;
          }
          return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
        });
    shredder.SetShowErrorMessages(detailed);
    Run(shredder, {d_ + "f"}, 2);
    std::vector<std::string> expected = {"出错：无法粉碎        " + d_ + "f"};
    // Detailed messages put the system error, naming the temporary path, before the general one.
    if (detailed) expected.insert(expected.begin(), "出错： " + d_ + kTemp + ": 磁盘已满");
    EXPECT_EQ(messages_, expected);
    EXPECT_EQ(shredder.ErrorCount(), 1);
    EXPECT_EQ(test::ReadFile(d_ + kTemp), std::string(5000, '\0'));  // the first pass got through
    fs::remove(d_ + kTemp);
  }
}

// Writing one byte fewer than asked counts as a failure, with a stream-write-error message.
TEST_F(ShredderTest, ShortWriteIsAFailure) {
  test::WriteFile(d_ + "f", std::string(10, 'f'));
  Shredder shredder = MakeShredder(
      [](int, const std::uint8_t*, std::size_t n, std::uint64_t, int) { return static_cast<long>(n - 1); });
  shredder.SetShowErrorMessages(true);
  EXPECT_EQ(Run(shredder, {d_ + "f"}, 2).text, SummaryOf(0, 1));
  EXPECT_EQ(messages_, (std::vector<std::string>{"出错： " + d_ + kTemp + ": 流写入错误",
                                                 "出错：无法粉碎        " + d_ + "f"}));
}

// A file that cannot be opened (here: a program that is running) goes back to
// its own name; the run goes on and ends with its summary.
TEST_F(ShredderTest, FileThatCannotBeOpenedKeepsItsNameAndTheRunGoesOn) {
  // Opening a running program for writing fails with ETXTBSY; the file must get its old name back
  // unchanged while the next entry is still shredded.
  const std::string program = d_ + "busy";
  test::RunningProgram running(program);
  if (!running.Started()) GTEST_SKIP() << "cannot run a program from the temporary folder";
  const std::string before = test::ReadFile(program);
  test::WriteFile(d_ + "next", "n");

  Shredder shredder = MakeShredder();
  const std::string summary = Run(shredder, {program, d_ + "next"}, 2).text;
  running.Stop();

  EXPECT_EQ(messages_, (std::vector<std::string>{OpenFailureText(program, ETXTBSY),
                                                 "出错：无法粉碎        " + program}));
  // Pins the exact text OpenFailureText gives for ETXTBSY.
  EXPECT_EQ(messages_[0], "无法打开文件 \"" + program + "\". 文件存取被拒");
  EXPECT_EQ(summary, SummaryOf(1, 1));
  EXPECT_EQ(test::ReadFile(program), before);
  EXPECT_FALSE(fs::exists(d_ + kTemp));
  EXPECT_FALSE(fs::exists(d_ + "next"));
}

// Lengths are 64-bit: a sparse file past 4 GiB is overwritten to its end.
// The writer only counts, so nothing is stored. Three million chunks give
// no more progress reports than the throttle's rate allows.
TEST_F(ShredderTest, FileOf4GiBOrMoreIsOverwrittenWhole) {
  // 4 GiB plus 5000 bytes, above 2^32, so any 32-bit offset or length would wrap; resize_file
  // makes it sparse.
  const std::uint64_t length = (std::uint64_t{4} << 30) + 5000;
  {
    std::ofstream(d_ + "big");
  }
  fs::resize_file(d_ + "big", length);
  // Indexed by pass kind; with one cycle each kind's pass must total the length and end exactly
  // there.
  std::uint64_t bytes[3] = {};
  std::uint64_t end[3] = {};
  Shredder shredder = MakeShredder(
      [&](int, const std::uint8_t*, std::size_t n, std::uint64_t offset, int kind) {
        bytes[kind] += n;
        end[kind] = offset + n;
        return static_cast<long>(n);
      });
  std::uint64_t reports = 0, lastDone = 0;
  // The progress callback receives bytes done across all passes, so the last report equals three
  // times the length.
  const JobControl control{{}, [&](std::uint64_t done, std::uint64_t) {
                             ++reports;
                             lastDone = done;
                           }};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(shredder, {d_ + "big"}, 1, control).text, SummaryOf(1, 0));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_EQ(bytes[kind], length);
    EXPECT_EQ(end[kind], length);
  }
  EXPECT_EQ(lastDone, 3 * length);
  // The first and the last report, and one per whole interval between.
  const double interval = (1000 / kProgressRate) / 1000.0;
  EXPECT_LE(static_cast<double>(reports), 2 + seconds / interval);
}

TEST_F(ShredderTest, CountersRunAcrossRuns) {
  Shredder shredder = MakeShredder();
  // An empty entry list is Ok with empty text and summary and no statuses.
  const Result<ShredReport> none = Run(shredder, {}, 2);
  EXPECT_TRUE(none.Ok());
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.value.summary, "");
  EXPECT_TRUE(statuses_.empty());
  for (const char* name : {"r1", "r2", "r3"}) test::WriteFile(d_ + name, name);
  EXPECT_EQ(Run(shredder, {d_ + "r1", d_ + "r2", d_ + "r3", d_ + "gone"}, 2).text, SummaryOf(3, 1));
  for (const char* name : {"s1", "s2"}) test::WriteFile(d_ + name, name);
  // The counters continue from the earlier run, giving 5 shredded and 1 error; done holds the
  // pattern itself, not the files it matched.
  const Result<ShredReport> second = Run(shredder, {d_ + "s*"}, 2);
  EXPECT_EQ(second.text, SummaryOf(5, 1));
  EXPECT_EQ(second.value.summary, second.text);
  EXPECT_EQ(second.value.done, std::vector<std::string>{d_ + "s*"});
  EXPECT_TRUE(second.value.left.empty());
}

// Stopped during the first file: that file is still overwritten to its end
// and deleted; the entries after it stay, untouched.
TEST_F(ShredderTest, StoppedRunFinishesTheFileInHandAndLeavesTheRest) {
  for (const char* name : {"f1", "f2", "f3"}) test::WriteFile(d_ + name, std::string(5000, 'x'));
  int chunks = 0;
  Shredder shredder = MakeShredder(
      [&](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int) {
        ++chunks;
        return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
      });
  // Requests a stop at the first progress report, which arrives during f1.
  test::StopAtFirstReport stop;
  const Result<ShredReport> r = Run(shredder, {d_ + "f1", d_ + "f2", d_ + "f3"}, 2, stop.Control());

  EXPECT_EQ(r.status, Status::kCancelled);
  EXPECT_EQ(chunks, 12);  // all six passes over f1
  EXPECT_EQ(r.value.done, std::vector<std::string>{d_ + "f1"});
  EXPECT_EQ(r.value.left, (std::vector<std::string>{d_ + "f2", d_ + "f3"}));
  EXPECT_EQ(r.value.summary, SummaryOf(1, 0));
  EXPECT_TRUE(r.value.messages.empty());
  EXPECT_EQ(statuses_, std::vector<std::string>{"正在粉碎  f1"});
  EXPECT_FALSE(fs::exists(d_ + "f1"));
  for (const char* name : {"f2", "f3"}) EXPECT_EQ(test::ReadFile(d_ + name), std::string(5000, 'x'));
  // Only f2 and f3 remain, so nothing is left under the temporary name.
  EXPECT_EQ(tmp_.Count(), 2u);  // nothing under the temporary name
}

// Stopped between the rename of a file and its opening: the file gets its
// own name back, untouched, and its entry stays in the list.
TEST_F(ShredderTest, StoppedBeforeAFileIsOpenedGivesItsNameBack) {
  for (const char* name : {"g1", "g2", "h"}) test::WriteFile(d_ + name, name);
  std::stop_source stop;
  ShredOptions options;
  options.status = [&](const std::string& s) {
    // Stops the run once g2's status arrives; the test expects g2's name back and its contents
    // untouched.
    if (s == "正在粉碎  g2") stop.request_stop();
  };
  Shredder shredder(std::move(options));
  const Result<ShredReport> r = Run(shredder, {d_ + "g*", d_ + "h"}, 2, {stop.get_token(), {}});

  EXPECT_EQ(r.status, Status::kCancelled);
  // The pattern is not done because one of its matches was not shredded; it stays in left with h.
  EXPECT_TRUE(r.value.done.empty());  // "g*" was not finished
  EXPECT_EQ(r.value.left, (std::vector<std::string>{d_ + "g*", d_ + "h"}));
  EXPECT_FALSE(fs::exists(d_ + "g1"));
  EXPECT_EQ(test::ReadFile(d_ + "g2"), "g2");
  EXPECT_EQ(test::ReadFile(d_ + "h"), "h");
  EXPECT_FALSE(fs::exists(d_ + kTemp));
  EXPECT_EQ(shredder.ShreddedCount(), 1);
  EXPECT_EQ(r.value.summary, SummaryOf(1, 0));
}

// Only * and ? are wildcards: brackets are literal, case counts, ? takes a whole multi-byte
// character, "*.*" also matches a name with no dot, and an empty pattern matches only an empty
// name.
TEST(WildcardMatchTest, Patterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.txt", "a.txt", true},   {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},       {"*.*", "noext", true},        {"*", "x", true},
      {"?.bin", "中.bin", true},  {"a*b*c", "aXbYc", true},      {"a*b", "aXbY", false},
      {"[ab]", "a", false},       {"[ab]", "[ab]", true},        {"A*", "a", false},
      {"**x", "abx", true},       {"x", "x", true},              {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace quelda::tools
