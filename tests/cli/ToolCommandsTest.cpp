// quelda-cli's tool commands, run as a separate process with no terminal.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/RunCli.h"
#include "tests/support/Mounts.h"
#include "tools/Splitter.h"

namespace {

namespace fs = std::filesystem;

using quelda::test::ReadFile;
using quelda::test::WriteFile;
using Result = quelda::test::CliResult;

class ToolCommandsTest : public quelda::test::FolderTest {
 protected:
  // Runs quelda-cli in the test folder with no terminal and empty input.
  Result Run(const std::vector<std::string>& args) { return quelda::test::RunCli(dir_, args); }
};

// Shredding in memory (tmpfs), where overwriting a file destroys its old
// contents, so no warning comes unless a test makes a file system where it
// does not.
class ShredCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string shm = quelda::test::TmpfsFolder();
    if (shm.empty()) GTEST_SKIP() << "/dev/shm is not tmpfs";
    tmp_ = std::make_unique<quelda::test::TempDir>(fs::path(shm));
    dir_ = tmp_->Path();
    d_ = dir_.string() + "/";
  }

  Result Run(const std::vector<std::string>& args) { return quelda::test::RunCli(dir_, args); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<quelda::test::TempDir> tmp_;
  fs::path dir_;
  std::string d_;
};

TEST_F(ShredCommandTest, ShredAsksUnlessYesAndReportsTheSummary) {
  for (const char* name : {"a1", "a2", "b", "keep"}) WriteFile(d_ + name, name);

  Result r = Run({"shred", "a1"});  // no terminal to ask on
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(fs::exists(d_ + "a1"));

  r = Run({"shred", "-y", "-n", "3", "a*", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "已完成粉碎：\n        3 文件  \n发生[0]次错误\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep"});

  r = Run({"shred", "-y", "missing", "keep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "出错，文件未找到：     missing\n");
  EXPECT_EQ(r.out, "已完成粉碎：\n        1 文件  \n发生[1]次错误\n");
  EXPECT_TRUE(Names().empty());
}

// On a terminal, shred asks first and goes ahead only on "y".
TEST_F(ShredCommandTest, ShredAsksOnATerminal) {
  for (const char* answer : {"n\n", "y\n"}) {
    WriteFile(d_ + "f", "f");
    bool answered = false;
    const quelda::test::TerminalResult r =
        quelda::test::RunOnTerminal(dir_, {"shred", "f"}, [&](const std::string& screen) -> std::string {
          if (answered || screen.find("[y/N]") == std::string::npos) return "";
          answered = true;
          return answer;
        });
    const std::string& seen = r.screen;
    EXPECT_TRUE(answered) << seen;
    EXPECT_NE(seen.find("文件一旦被粉碎，则无法恢复！"), std::string::npos) << seen;
    EXPECT_NE(seen.find("确认继续？ [y/N]"), std::string::npos) << seen;
    const bool yes = answer[0] == 'y';
    EXPECT_EQ(r.status, yes ? 0 : 1);
    EXPECT_EQ(fs::exists(d_ + "f"), !yes);
  }
}

// --check names each file the entries match with its verdict, and touches
// nothing.
TEST_F(ShredCommandTest, CheckPrintsAVerdictPerFileAndTouchesNothing) {
  for (const char* name : {"a1", "a2", "b"}) WriteFile(d_ + name, name);
  const Result r = Run({"shred", "--check", "a*", "missing", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "overwritten\t-\ta1\noverwritten\t-\ta2\nunknown\tno-such-file\tmissing\noverwritten\t-\tb\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a1", "a2", "b"}));
  EXPECT_EQ(ReadFile(d_ + "a1"), "a1");
}

// A file of an overlay's lower layer keeps its old contents below whatever is
// written over it: shred says so on standard error before it starts.
TEST_F(ShredCommandTest, WarnsFirstWhereOverwritingMayNotDestroy) {
  const std::string why = quelda::test::PrivateMounts();
  if (!why.empty()) GTEST_SKIP() << why;
  for (const char* folder : {"lower", "upper", "work", "ov"}) fs::create_directory(d_ + folder);
  WriteFile(d_ + "lower/old", "old");
  if (!quelda::test::Shell("mount -t overlay overlay -o 'lowerdir=" + d_ + "lower,upperdir=" + d_ +
                           "upper,workdir=" + d_ + "work' " + d_ + "ov"))
    GTEST_SKIP() << "cannot mount an overlay here";
  WriteFile(d_ + "ov/new", "new");

  Result r = Run({"shred", "--check", "ov/old", "ov/new"});
  EXPECT_EQ(r.out, "not-guaranteed\toverlay\tov/old\noverwritten\t-\tov/new\n");

  r = Run({"shred", "-y", "ov/old", "ov/new"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "有 1 个文件无法确保粉碎后不可恢复：\n"
            "· 文件位于叠加文件系统（overlay）的下层，覆盖只写入上层的新副本\n"
            "全盘加密可使残留的旧数据无法读出。\n"
            "涉及的文件：\n"
            "  ov/old\n");
  EXPECT_EQ(r.out, "已完成粉碎：\n        2 文件  \n发生[0]次错误\n");
  EXPECT_FALSE(fs::exists(d_ + "ov/old"));
  EXPECT_EQ(ReadFile(d_ + "lower/old"), "old");  // what the warning was about
  ::umount2((d_ + "ov").c_str(), MNT_DETACH);
}

TEST_F(ToolCommandsTest, BadUsageIsExitTwo) {
  WriteFile(d_ + "f", "f");
  const std::vector<std::vector<std::string>> cases = {
      {"shred", "-y"},
      {"shred", "-y", "-n", "1", "f"},
      {"shred", "-y", "-n", "26", "f"},
      {"split", "-s", "ten", "f"},
      {"split"},
      {"join"},
      {"password", "--digits", "--mixed"},
      {"password", "-l", "2"},
      {"password", "-l", "21"},
      {"append", "f"},
      {"decoy", "-s", "x", "g"},
      {"random", "extra"},
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"f"});
  for (const char* command : {"shred", "split", "join", "password", "append", "decoy", "random"}) {
    const Result r = Run({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
  }
}

TEST_F(ToolCommandsTest, SplitAndJoin) {
  std::string data(2500, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  WriteFile(d_ + "data", data);
  Result r = Run({"split", "-s", "1", "data"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "已完成！\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"data", "data.1.qsp", "data.2.qsp", "data.3.qsp",
                                               "data.qlf"}));
  fs::remove(d_ + "data");
  r = Run({"join", "data.qlf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "已完成！\n");
  EXPECT_EQ(ReadFile(d_ + "data"), data);

  r = Run({"split", "-s", "0", "data"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "文件片段大小必须大于 0 KB.\n");
  WriteFile(d_ + "bad.qlf", "Quelda Main File\r\n\r\n\r\n../data\r\n1\r\n");
  r = Run({"join", "bad.qlf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "文件已损坏.\n");
  r = Run({"split", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法读取您指定的文件，请您重试.\n");
}

// Stopped by a signal midway, join leaves an existing output as it was and
// no new one, and exits with 128 + the signal's number. The first piece is a
// sparse file of 8 GiB, so the join is still copying when the signal comes.
TEST_F(ToolCommandsTest, StopSignalMidwayLeavesTheJoinedFileAsItWas) {
  QUELDA_SKIP_UNLESS_ROOT();
  WriteFile(d_ + "data.qlf", *quelda::tools::MakeIndexText("data", 2));
  WriteFile(d_ + "data.1.qsp", "");
  fs::resize_file(d_ + "data.1.qsp", std::uintmax_t{8} << 30);
  WriteFile(d_ + "data.2.qsp", "tail");
  for (const bool existing : {true, false}) {
    const int signo = existing ? SIGINT : SIGTERM;
    SCOPED_TRACE(signo);
    if (existing) WriteFile(d_ + "data", "old");
    else fs::remove(d_ + "data");
    const std::vector<std::string> before = Names();
    quelda::test::CliProcess cli(dir_, {"join", "data.qlf"});
    ASSERT_NE(cli.OutputBeingWritten(1), "");
    cli.Signal(signo);
    const Result r = cli.Wait();
    EXPECT_EQ(r.status, 128 + signo) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Names(), before);
    if (existing) {
      EXPECT_EQ(ReadFile(d_ + "data"), "old");
    }
  }
}

// join refuses at once, before it creates anything, an index that is a
// FIFO (which would wait for a writer) or is given as standard input: its
// folder part says nothing about where the pieces are.
TEST_F(ToolCommandsTest, JoinRefusesAnIndexThatIsNoFileAtOnce) {
  WriteFile(d_ + "s", "data");
  ASSERT_EQ(Run({"split", "s"}).status, 0);
  fs::remove(d_ + "s");
  ASSERT_EQ(::mkfifo((d_ + "fifo.qlf").c_str(), 0600), 0);
  const std::vector<std::string> before = Names();
  const struct {
    const char* index;
    std::string input;
  } cases[] = {
      {"fifo.qlf", ""}, {"/dev/stdin", ReadFile(d_ + "s.qlf")}, {"/dev/fd/0", ReadFile(d_ + "s.qlf")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    quelda::test::CliProcess cli(dir_, {"join", c.index}, c.input);
    ASSERT_TRUE(cli.EndsWithin(std::chrono::seconds(5)));
    const Result r = cli.Wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "文件已损坏.\n");
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(ToolCommandsTest, Password) {
  struct Case {
    std::vector<std::string> args;
    std::size_t length;
    const char* alphabet;
  } cases[] = {
      {{"password"}, 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {{"password", "-l", "3", "--digits"}, 3, "0123456789"},
      {{"password", "--mixed", "-l", "20"}, 20,
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {{"password", "--letters"}, 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), c.length + 1) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find_first_not_of(c.alphabet), c.length) << r.out;
  }
  const std::string header = "Quelda\xB5\xC4\xC3\xDC\xC2\xEB\xB6\xCC\xD3\xEF\xA3\xBA\r";
  Result r = Run({"password", "-l", "3", "-o", "pw.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(d_ + "pw.txt"), header + r.out.substr(0, 3));

  // Saved to standard output, the saved form is the data there and the
  // password is shown on standard error.
  r = Run({"password", "-l", "3", "-o", "/dev/stdout"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.err.size(), 4u) << r.err;
  EXPECT_EQ(r.out, header + r.err.substr(0, 3));
}

// Under a file-size limit a write fails as on a full disk; the program is
// not ended midway, and what it wrote goes: the target is cut back, the
// decoy and the pieces are removed.
TEST_F(ToolCommandsTest, AFileSizeLimitFailsTheWriteAndLeavesNothingHalfWritten) {
  WriteFile(d_ + "t", "0123456789");
  WriteFile(d_ + "s", std::string(100000, 's'));
  const std::vector<std::string> before = Names();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"append", "t", "s"},
                                               {"decoy", "-s", "100000", "d"},
                                               {"split", "-s", "16", "s"}}) {
    SCOPED_TRACE(args[0]);
    rlimit limit = old;
    limit.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    quelda::test::CliProcess cli(dir_, args);
    ::setrlimit(RLIMIT_FSIZE, &old);
    const Result r = cli.Wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "磁盘已满.\n");
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadFile(d_ + "t"), "0123456789");
  }
}

TEST_F(ToolCommandsTest, AppendDecoyRandom) {
  WriteFile(d_ + "t", "0123456789");
  WriteFile(d_ + "s", std::string(70000, 's'));
  Result r = Run({"append", "t", "s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(d_ + "t"), "0123456789" + std::string(70000, 's'));
  fs::create_symlink("t", d_ + "t-link");
  r = Run({"append", "t", "t-link"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法打开文件 \"" + d_ + "t-link\". 文件存取被拒.\n");
  EXPECT_EQ(fs::file_size(d_ + "t"), 70010u);

  r = Run({"decoy", "d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(d_ + "d"), 100000u);
  r = Run({"decoy", "-s", "3", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("d"), std::string::npos);
  EXPECT_EQ(fs::file_size(d_ + "d"), 100000u);
  for (const char* n : {"0", "-3"}) {
    r = Run({"decoy", "-s", n, "e"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "无效值, 字节必须大于 0\n");
  }
  EXPECT_FALSE(fs::exists(d_ + "e"));
  r = Run({"decoy", "-s", "3", "e"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fs::file_size(d_ + "e"), 3u);

  r = Run({"random"});
  EXPECT_EQ(r.status, 0);
  const long long value = std::stoll(r.out);
  EXPECT_EQ(r.out, std::to_string(value) + "\n");
  EXPECT_GE(value, -2836LL * 33614);
  EXPECT_LE(value, 2147464004LL);
}

}  // namespace
