#include "tools/Shredder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/Random.h"
#include "tools/Trash.h"
#include "tools/Utilities.h"
#include "tests/tools/TempDir.h"

extern char** environ;

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

const std::string kTemp(kShredTempName);

// A fresh folder per test; the shredder only ever works inside it.
class ShredderTest : public ::testing::Test {
 protected:

  Shredder MakeShredder(PassWriter writer = {}) {
    ShredCallbacks cb;
    cb.message = [this](const std::string& m) { messages_.push_back(m); };
    cb.status = [this](const std::string& s) { statuses_.push_back(s); };
    cb.passWriter = std::move(writer);
    return Shredder(std::move(cb));
  }

  test::TempDir tmp_;
  fs::path dir_ = tmp_.Path();
  std::string d_ = dir_.string() + "/";  // the folder with a trailing "/"
  std::vector<std::string> messages_;
  std::vector<std::string> statuses_;
};

struct Chunk {
  int kind;
  std::uint64_t offset;
  std::string bytes;
  std::string fileName;  // the name the file had while it was written
};

std::string SummaryOf(int shredded, int errors) {
  return "已完成粉碎：\r        " + std::to_string(shredded) + " 文件  \r\n发生[" +
         std::to_string(errors) + "]次错误";
}

std::string NameOfFd(int fd) {
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string();
}

TEST_F(ShredderTest, DefaultCyclesWriteSixPassesOverA5000ByteFile) {
  test::WriteFile(d_ + "victim.bin", std::string(5000, 'x'));
  std::vector<Chunk> chunks;
  Shredder shredder = MakeShredder(
      [&](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int kind) {
        chunks.push_back({kind, offset, std::string(reinterpret_cast<const char*>(data), n),
                          NameOfFd(fd)});
        return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
      });

  // The random passes continue the shared sequence; work out what they draw.
  const std::uint32_t seed = 0x0BADCAFEu;
  SetRandomSeed(seed);
  std::uint32_t s = seed;
  std::string random[2];
  for (std::string& r : random) {
    for (std::size_t i = 0; i < kPassBufferSize; ++i) {
      s = NextRandomSeed(s);
      r.push_back(static_cast<char>(ScaleRandom(s, 256)));
    }
  }

  EXPECT_TRUE(shredder.ShredFile(d_ + "victim.bin", kDefaultShredCycles));
  EXPECT_FALSE(fs::exists(d_ + "victim.bin"));
  EXPECT_FALSE(fs::exists(d_ + kTemp));
  EXPECT_EQ(RandomSeed(), s);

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
    std::string expected;
    if (kinds[pass] == 2) expected = random[pass / 3];
    else expected.assign(4096, static_cast<char>(kinds[pass]));
    EXPECT_EQ(first.bytes, expected);
    EXPECT_EQ(last.bytes, expected.substr(0, 904));  // the same buffer's start
  }
  EXPECT_EQ(shredder.ShreddedCount(), 1);
  EXPECT_EQ(shredder.ErrorCount(), 0);
}

TEST_F(ShredderTest, FillPassBufferKinds) {
  Shredder shredder = MakeShredder();
  shredder.FillPassBuffer(1);
  shredder.FillPassBuffer(7);  // unknown kinds leave it alone
  for (std::uint8_t b : shredder.PassBuffer()) ASSERT_EQ(b, 1);
  shredder.FillPassBuffer(0);
  for (std::uint8_t b : shredder.PassBuffer()) ASSERT_EQ(b, 0);
}

TEST_F(ShredderTest, EmptyFileIsRenamedAndDeletedWithoutWrites) {
  test::WriteFile(d_ + "empty", "");
  int writes = 0;
  Shredder shredder = MakeShredder([&](int, const std::uint8_t*, std::size_t n, std::uint64_t, int) {
    ++writes;
    return static_cast<long>(n);
  });
  EXPECT_EQ(shredder.Run({d_ + "empty"}, 2), SummaryOf(1, 0));
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(fs::exists(d_ + "empty"));
}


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
  EXPECT_EQ(shredder.Run({d_ + "a*.txt"}, 1), SummaryOf(3, 0));

  EXPECT_EQ(statuses_, (std::vector<std::string>{"正在粉碎  a1.txt", "正在粉碎  a2.txt",
                                                 "正在粉碎  a3.txt", "完成"}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(writtenAs, std::vector<std::string>(9, kTemp));
  for (const char* gone : {"a1.txt", "a2.txt", "a3.txt"}) EXPECT_FALSE(fs::exists(d_ + gone));
  for (const char* kept : {"b.txt", ".a4.txt", "a5.txt.keep", "a6.txt", "a7.txt"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(d_ + kept))) << kept;
  }
  EXPECT_EQ(test::ReadFile(d_ + "outside.txt"), "keep me");
}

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
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    messages_.clear();
    const std::int32_t errors = shredder.ErrorCount();
    shredder.ShredEntry(entry, 2);
    EXPECT_EQ(messages_, std::vector<std::string>{"出错，文件未找到：     " + entry});
    EXPECT_EQ(shredder.ErrorCount(), errors + 1);
  }
  EXPECT_EQ(test::ReadFile(d_ + "target"), "t");
  EXPECT_EQ(test::ReadFile(d_ + ".hidden"), "h");
  EXPECT_TRUE(fs::is_symlink(d_ + "link"));
  EXPECT_EQ(shredder.ShreddedCount(), 0);
}

TEST_F(ShredderTest, ATakenTemporaryNameIsNeverReplaced) {
  test::WriteFile(d_ + kTemp, "someone else's file");
  test::WriteFile(d_ + "victim", std::string(100, 'v'));

  std::vector<std::string> writtenAs;
  Shredder shredder = MakeShredder(
      [&](int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset, int) {
        writtenAs.push_back(NameOfFd(fd));
        return static_cast<long>(::pwrite(fd, data, n, static_cast<off_t>(offset)));
      });
  EXPECT_TRUE(shredder.ShredFile(d_ + "victim", 1));
  EXPECT_EQ(writtenAs, std::vector<std::string>(3, "victim"));  // its own name
  EXPECT_FALSE(fs::exists(d_ + "victim"));
  EXPECT_EQ(test::ReadFile(d_ + kTemp), "someone else's file");

  // The rename itself refuses, and leaves both names as they were.
  test::WriteFile(d_ + "x", "x");
  EXPECT_EQ(RenameNoReplace(d_ + "x", d_ + kTemp), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test::ReadFile(d_ + "x"), "x");
}

TEST_F(ShredderTest, ReadOnlyFileIsShredded) {
  test::WriteFile(d_ + "ro", std::string(10, 'r'));
  fs::permissions(d_ + "ro", fs::perms::owner_read | fs::perms::group_read);
  Shredder shredder = MakeShredder();
  shredder.ShredEntry(d_ + "ro", 2);
  EXPECT_FALSE(fs::exists(d_ + "ro"));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(shredder.ShreddedCount(), 1);
}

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
    shredder.ShredEntry(d_ + "f", 2);
    std::vector<std::string> expected = {"出错：无法粉碎        " + d_ + "f"};
    if (detailed) expected.insert(expected.begin(), "出错： " + d_ + kTemp + ": 磁盘已满");
    EXPECT_EQ(messages_, expected);
    EXPECT_EQ(shredder.ErrorCount(), 1);
    EXPECT_EQ(test::ReadFile(d_ + kTemp), std::string(5000, '\0'));  // the first pass got through
    fs::remove(d_ + kTemp);
  }
}

TEST_F(ShredderTest, ShortWriteIsAFailure) {
  test::WriteFile(d_ + "f", std::string(10, 'f'));
  Shredder shredder = MakeShredder(
      [](int, const std::uint8_t*, std::size_t n, std::uint64_t, int) { return static_cast<long>(n - 1); });
  shredder.SetShowErrorMessages(true);
  EXPECT_FALSE(shredder.ShredFile(d_ + "f", 2));
  EXPECT_EQ(messages_, std::vector<std::string>{"出错： " + d_ + kTemp + ": 流写入错误"});
}

// A file that cannot be opened (here: a program that is running) goes back to
// its own name; the run goes on and ends with its summary.
TEST_F(ShredderTest, FileThatCannotBeOpenedKeepsItsNameAndTheRunGoesOn) {
  const std::string program = d_ + "busy";
  test::RunningProgram running(program);
  if (!running.Started()) GTEST_SKIP() << "cannot run a program from the temporary folder";
  const std::string before = test::ReadFile(program);
  test::WriteFile(d_ + "next", "n");

  Shredder shredder = MakeShredder();
  const std::string summary = shredder.Run({program, d_ + "next"}, 2);
  running.Stop();

  EXPECT_EQ(messages_, (std::vector<std::string>{OpenFailureText(program, ETXTBSY),
                                                 "出错：无法粉碎        " + program}));
  EXPECT_EQ(messages_[0], "无法打开文件 \"" + program + "\". 文件存取被拒");
  EXPECT_EQ(summary, SummaryOf(1, 1));
  EXPECT_EQ(test::ReadFile(program), before);
  EXPECT_FALSE(fs::exists(d_ + kTemp));
  EXPECT_FALSE(fs::exists(d_ + "next"));
}

// Lengths are 64-bit: a sparse file past 4 GiB is overwritten to its end.
// The writer only counts, so nothing is stored.
TEST_F(ShredderTest, FileOf4GiBOrMoreIsOverwrittenWhole) {
  const std::uint64_t length = (std::uint64_t{4} << 30) + 5000;
  {
    std::ofstream(d_ + "big");
  }
  fs::resize_file(d_ + "big", length);
  std::uint64_t bytes[3] = {};
  std::uint64_t end[3] = {};
  Shredder shredder = MakeShredder(
      [&](int, const std::uint8_t*, std::size_t n, std::uint64_t offset, int kind) {
        bytes[kind] += n;
        end[kind] = offset + n;
        return static_cast<long>(n);
      });
  EXPECT_TRUE(shredder.ShredFile(d_ + "big", 1));
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_EQ(bytes[kind], length);
    EXPECT_EQ(end[kind], length);
  }
}

TEST_F(ShredderTest, CountersRunAcrossRuns) {
  Shredder shredder = MakeShredder();
  EXPECT_EQ(shredder.Run({}, 2), "");
  EXPECT_TRUE(statuses_.empty());
  for (const char* name : {"r1", "r2", "r3"}) test::WriteFile(d_ + name, name);
  EXPECT_EQ(shredder.Run({d_ + "r1", d_ + "r2", d_ + "r3", d_ + "gone"}, 2), SummaryOf(3, 1));
  for (const char* name : {"s1", "s2"}) test::WriteFile(d_ + name, name);
  EXPECT_EQ(shredder.Run({d_ + "s*"}, 2), SummaryOf(5, 1));
}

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

// ---- the user's trash -------------------------------------------------------

class TrashTest : public ShredderTest {
 protected:
  void SetUp() override {
    ShredderTest::SetUp();
    for (const char* var : {"XDG_DATA_HOME", "HOME", "PATH"}) {
      const char* v = std::getenv(var);
      saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (d_ + "data").c_str(), 1);
    ::setenv("HOME", (d_ + "home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [var, value] : saved_) {
      if (value) ::setenv(var.c_str(), value->c_str(), 1);
      else ::unsetenv(var.c_str());
    }
    ShredderTest::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TrashTest, TrashFolderFollowsXdgDataHomeThenHome) {
  EXPECT_EQ(TrashDirectory(), d_ + "data/Trash");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TrashDirectory(), d_ + "home/.local/share/Trash");
}

TEST_F(TrashTest, EmptyTrashRemovesItemsAndNeverFollowsLinks) {
  const std::string trash = d_ + "data/Trash/";
  fs::create_directories(trash + "files/folder/locked");
  fs::create_directories(trash + "info");
  test::WriteFile(trash + "files/one.txt", "1");
  test::WriteFile(trash + "files/folder/locked/inner", "2");
  fs::permissions(trash + "files/folder/locked", fs::perms::owner_read | fs::perms::owner_exec);
  test::WriteFile(d_ + "precious", "keep");
  fs::create_directory(d_ + "precious-dir");
  test::WriteFile(d_ + "precious-dir/x", "keep");
  fs::create_symlink(d_ + "precious", trash + "files/link");
  fs::create_symlink(d_ + "precious-dir", trash + "files/dirlink");
  for (const char* n : {"one.txt", "folder", "link", "dirlink"}) {
    test::WriteFile(trash + "info/" + n + ".trashinfo", "[Trash Info]\n");
  }
  test::WriteFile(trash + "directorysizes", "");

  EXPECT_EQ(TrashItemCount(), 4u);
  EXPECT_EQ(EmptyTrashQuestion(4), "确实要永久删除回收站中的这 4 项吗？");
  const TrashResult result = EmptyTrash();
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(TrashItemCount(), 0u);
  EXPECT_TRUE(fs::is_empty(trash + "files"));
  EXPECT_TRUE(fs::is_empty(trash + "info"));
  EXPECT_FALSE(fs::exists(trash + "directorysizes"));
  EXPECT_EQ(test::ReadFile(d_ + "precious"), "keep");
  EXPECT_EQ(test::ReadFile(d_ + "precious-dir/x"), "keep");

  // A trash that does not exist yet is simply empty.
  ::setenv("XDG_DATA_HOME", (d_ + "none").c_str(), 1);
  EXPECT_EQ(TrashItemCount(), 0u);
  EXPECT_TRUE(EmptyTrash().ok);
}

TEST_F(TrashTest, OpenTrashStartsTheOpenerWithoutAShell) {
  fs::create_directory(d_ + "bin");
  const std::string opener = d_ + "bin/xdg-open";
  // The argument arrives as one word; no shell ever sees it.
  test::WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + d_ + "args\"\nexit 0\n");
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("PATH", (d_ + "bin").c_str(), 1);
  TrashResult result = OpenTrash();
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(test::ReadFile(d_ + "args"), "1|trash:///|");

  test::WriteFile(opener, "#!/bin/sh\nexit 4\n");
  EXPECT_FALSE(OpenTrash().ok);

  fs::remove(opener);
  result = OpenTrash();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("xdg-open"), std::string::npos);
}

}  // namespace
}  // namespace quelda::tools
