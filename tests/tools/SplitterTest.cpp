#include "tools/Splitter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/Platform.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

using test::Pattern;
constexpr auto Unhex = test::FromHexToString;

// The two notice lines of an index, in GBK, with their trailing blanks.
const std::string kLine2 = Unhex("cedeb7a8d0deb8c4bbf2c9beb3fdb4cbcec4bcfe212121") + std::string(12, ' ');
const std::string kLine3 =
    Unhex("c4e3bfc9d2d4cab9d3c3c0a9d5b9c3fbceaa202e71737020b5c4cec4bcfec0b4d6d8d0c2bde1bacfd2d1b7dbcbe9b5c4cec4bcfe212121") +
    std::string(8, ' ');

std::string Index(const std::string& line4, const std::string& line5) {
  return "Quelda Main File\r\n" + kLine2 + "\r\n" + kLine3 + "\r\n" + line4 + "\r\n" + line5 + "\r\n";
}

class SplitterTest : public test::FolderTest {};

TEST_F(SplitterTest, SplitsIntoPiecesAndAFiveLineIndexThenJoins) {
  const std::string data = Pattern(2'500'000);
  const std::string src = d_ + "data.bin";
  test::WriteFile(src, data);
  std::uint64_t lastDone = 0, lastTotal = 0;
  const Result<SplitOutput> split = SplitFile(src, 1000, {{}, [&](std::uint64_t done, std::uint64_t total) {
                                                            EXPECT_GE(done, lastDone);
                                                            lastDone = done;
                                                            lastTotal = total;
                                                          }});
  ASSERT_TRUE(split.Ok()) << split.text;
  EXPECT_EQ(split.text, "已完成！");
  EXPECT_EQ(split.value.pieces, 3);
  EXPECT_EQ(split.value.indexPath, src + ".qlf");
  EXPECT_EQ(lastDone, 2'500'000u);
  EXPECT_EQ(lastTotal, 2'500'000u);
  EXPECT_EQ(test::ReadFile(src + ".1.qsp"), data.substr(0, 1'024'000));
  EXPECT_EQ(test::ReadFile(src + ".2.qsp"), data.substr(1'024'000, 1'024'000));
  EXPECT_EQ(test::ReadFile(src + ".3.qsp"), data.substr(2'048'000));
  const std::string index = test::ReadFile(src + ".qlf");
  EXPECT_EQ(index, Index("data.bin", "3"));
  EXPECT_EQ(kLine2.size(), 35u);
  EXPECT_EQ(kLine3.size(), 63u);

  // Joining beside a changed copy of the source replaces it with the data.
  test::WriteFile(src, "something else");
  const Result<JoinOutput> join = JoinFiles(src + ".qlf");
  ASSERT_TRUE(join.Ok()) << join.text;
  EXPECT_EQ(join.text, "已完成！");
  EXPECT_EQ(join.value.pieces, 3);
  EXPECT_EQ(join.value.outputPath, src);
  EXPECT_EQ(test::ReadFile(src), data);
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.bin", "data.bin.1.qsp", "data.bin.2.qsp",
                                               "data.bin.3.qsp", "data.bin.qlf"}));
}

TEST_F(SplitterTest, PieceCountEdges) {
  struct Case {
    std::size_t size;
    std::int64_t kb;
    std::int64_t pieces;
  } cases[] = {
      {2048, 1, 2},          // exactly twice the piece size: no empty third piece
      {2049, 1, 3},          // one byte more
      {0, 1000, 0},          // empty source: an index of 0 pieces
      {10, 2147483647, 1},   // a huge piece size needs no huge buffer
      {6 << 20, 5120, 2},    // a piece larger than the copy buffer is still whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string data = Pattern(c.size);
    test::WriteFile(d_ + "s", data);
    EXPECT_EQ(SplitFile(d_ + "s", c.kb).value.pieces, c.pieces);
    EXPECT_EQ(test::ReadFile(d_ + "s.qlf"), Index("s", std::to_string(c.pieces)));
    std::string joined;
    for (std::int64_t i = 1; i <= c.pieces; ++i) joined += test::ReadFile(d_ + "s." + std::to_string(i) + ".qsp");
    EXPECT_EQ(joined, data);
    fs::remove(d_ + "s");
    EXPECT_TRUE(JoinFiles(d_ + "s.qlf").Ok());
    EXPECT_EQ(test::ReadFile(d_ + "s"), data);  // an empty source joins into an empty file
  }
}

// Where the kernel will not copy, or stops copying midway, split and join go
// on through the buffer from where it left off: every byte once, in order.
TEST_F(SplitterTest, ACopyTheKernelRefusesAtAnyPointGoesOnThroughTheBuffer) {
  struct Case {
    const char* name;
    int refuseFrom;    // calls before the kernel refuses
    std::size_t most;  // bytes one call moves at most
  } cases[] = {
      {"refused at once", 0, SIZE_MAX},
      {"refused after one copy", 1, SIZE_MAX},
      {"short copies, then refused", 3, 1000},
      {"short copies throughout", INT_MAX, 777'777},
  };
  const std::string data = Pattern(3'000'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    test::WriteFile(d_ + "s", data);
    int calls = 0;
    const detail::CopyFunction copy = [&](int from, int to, std::size_t n) -> std::optional<std::size_t> {
      if (calls++ >= c.refuseFrom) return std::nullopt;
      const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, std::min(n, c.most), 0);
      if (moved < 0) return std::nullopt;
      return static_cast<std::size_t>(moved);
    };
    const auto plainRead = [](int fd, void* buffer, std::size_t n) { return static_cast<long>(::read(fd, buffer, n)); };

    ASSERT_EQ(detail::SplitFileWith(d_ + "s", 1000, {}, plainRead, copy).value.pieces, 3);
    EXPECT_EQ(test::ReadFile(d_ + "s.1.qsp"), data.substr(0, 1'024'000));
    EXPECT_EQ(test::ReadFile(d_ + "s.2.qsp"), data.substr(1'024'000, 1'024'000));
    EXPECT_EQ(test::ReadFile(d_ + "s.3.qsp"), data.substr(2'048'000));

    fs::remove(d_ + "s");
    calls = 0;
    const Result<JoinOutput> join = detail::JoinFilesWith(d_ + "s.qlf", {}, copy);
    ASSERT_TRUE(join.Ok()) << join.text;
    EXPECT_TRUE(test::ReadFile(d_ + "s") == data) << "joined bytes differ";
  }
}

// The source is only read: a file nobody may write to (here a running
// program) still splits.
TEST_F(SplitterTest, SourceThatCannotBeWrittenStillSplits) {
  test::RunningProgram running(d_ + "busy");
  if (!running.Started()) GTEST_SKIP() << "cannot run a program from the temporary folder";
  const std::string data = test::ReadFile(d_ + "busy");
  const std::int64_t pieces = SplitFile(d_ + "busy", 16).value.pieces;
  std::string joined;
  for (std::int64_t i = 1; i <= pieces; ++i) joined += test::ReadFile(d_ + "busy." + std::to_string(i) + ".qsp");
  EXPECT_EQ(joined, data);
}

TEST_F(SplitterTest, RefusalsBeforeAnythingIsWritten) {
  test::WriteFile(d_ + "s", "data");
  // A name GBK cannot hold could not go into the index.
  const std::string emoji = d_ + "\xF0\x9F\x98\x80.bin";
  test::WriteFile(emoji, "data");
  // Nor could names the index would not give back as they are.
  const std::vector<std::string> unreadable = {"a\nb", "a\rb", " lead", "trail ", "tab\t", "\x01ctl"};
  for (const std::string& name : unreadable) test::WriteFile(d_ + name, "data");
  const std::int64_t tooLarge = std::numeric_limits<std::int64_t>::max() / 1024 + 1;
  const struct {
    std::string path;
    std::int64_t kb;
    Status status;
    std::string_view text;
  } cases[] = {
      {d_ + "s", 0, Status::kFailed, kPieceSizeNotPositive},
      {d_ + "s", -5, Status::kFailed, kPieceSizeNotPositive},
      {d_ + "s", tooLarge, Status::kFailed, kPieceSizeTooLarge},
      {" \t", 1000, Status::kNoInputName, kSpecifyFileFirst},
      {d_ + "missing", 1000, Status::kCannotOpenInput, kCannotReadSource},
      {d_, 1000, Status::kCannotOpenInput, kCannotReadSource},
      {emoji, 1, Status::kFailed, kNameNotGbk},
  };
  for (const auto& c : cases) {
    const Result<SplitOutput> r = SplitFile(c.path, c.kb);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.kb;
    EXPECT_EQ(r.text, c.text) << c.path << " " << c.kb;
  }
  for (const std::string& name : unreadable) {
    const Result<SplitOutput> r = SplitFile(d_ + name, 1);
    EXPECT_EQ(r.status, Status::kFailed) << name;
    EXPECT_EQ(r.text, kNameNotGbk) << name;
  }
  const Result<JoinOutput> join = JoinFiles("  ");
  EXPECT_EQ(join.status, Status::kNoInputName);
  EXPECT_EQ(join.text, kSpecifyFileFirst);
  std::vector<std::string> expected = unreadable;
  expected.insert(expected.end(), {"s", "\xF0\x9F\x98\x80.bin"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

// Only a regular file splits: a FIFO (which nobody writes to here) or a
// device is refused at once, without waiting for a writer or for the end of
// an endless stream.
TEST_F(SplitterTest, FifoOrDeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((d_ + "fifo").c_str(), 0600), 0);
  for (const std::string& source : {d_ + "fifo", std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    auto split = std::async(std::launch::async, [&] { return SplitFile(source, 1); });
    if (split.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "split waits on its source";
      const int unblock = ::open((d_ + "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      split.wait();
      ::close(unblock);
    }
    const Result<SplitOutput> r = split.get();
    EXPECT_EQ(r.status, Status::kCannotOpenInput);
    EXPECT_EQ(r.text, kCannotReadSource);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"fifo"});
}

TEST_F(SplitterTest, ReadErrorMidwayTakesBackWhatItWrote) {
  test::WriteFile(d_ + "s", Pattern(5000));
  int calls = 0;
  const Result<SplitOutput> r =
      detail::SplitFileWith(d_ + "s", 1, {}, [&](int fd, void* buffer, std::size_t n) -> long {
        if (++calls == 3) {
          errno = EIO;
          return -1;
        }
        return static_cast<long>(::read(fd, buffer, n));
      });
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "无法读取文件 \"" + d_ + "s\". Ｉ/Ｏ错误5！");
  EXPECT_EQ(Names(), std::vector<std::string>{"s"});
}

// A new split over an earlier one (here of 1 KB pieces, split again into
// 2 KB pieces) that ends midway, however it ends, leaves no index: none that
// names the earlier set beside the new pieces, none of its own.
TEST_F(SplitterTest, ResplitEndingMidwayLeavesNoIndexOfAnotherSet) {
  const std::string data = Pattern(5000);
  enum Fault { kStopped, kPieceCannotBeCreated, kDiskFull };
  for (Fault fault : {kStopped, kPieceCannotBeCreated, kDiskFull}) {
    SCOPED_TRACE(fault);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    test::WriteFile(d_ + "s", data);
    ASSERT_TRUE(SplitFile(d_ + "s", 1).Ok());
    test::StopAtFirstReport stop;
    Status status = Status::kOk;
    switch (fault) {
      case kStopped: status = SplitFile(d_ + "s", 2, stop.Control()).status; break;
      case kPieceCannotBeCreated:
        fs::remove(d_ + "s.2.qsp");
        fs::create_directory(d_ + "s.2.qsp");
        status = SplitFile(d_ + "s", 2).status;
        break;
      case kDiskFull:
        status = static_cast<Status>(
            test::WithFileSizeLimit(1500, [&] { return static_cast<int>(SplitFile(d_ + "s", 2).status); }));
        break;
    }
    EXPECT_EQ(status, fault == kStopped ? Status::kCancelled : Status::kFailed);
    EXPECT_FALSE(fs::exists(d_ + "s.qlf"));
    EXPECT_EQ(test::ReadFile(d_ + "s"), data);
    EXPECT_FALSE(JoinFiles(d_ + "s.qlf").Ok());
    EXPECT_EQ(test::ReadFile(d_ + "s"), data);
  }
}

// Pieces whose sizes no split makes (pieces of different sizes, a last one
// larger than the others, an empty one) are another set than the index's:
// the join refuses them before the output is touched.
TEST_F(SplitterTest, JoinRefusesPieceSizesNoSplitMakes) {
  const struct {
    std::vector<std::size_t> sizes;
    bool ok;
  } cases[] = {
      {{1024, 1024, 10}, true},
      {{7}, true},
      {{1024, 1024}, true},
      {{2048, 1024, 1024}, false},
      {{1024, 2048, 1024}, false},
      {{1024, 1025}, false},
      {{1024, 0}, false},
      {{0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    test::WriteFile(d_ + "s", "old contents");
    test::WriteFile(d_ + "s.qlf", Index("s", std::to_string(c.sizes.size())));
    std::string data;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string piece = Pattern(c.sizes[i]);
      test::WriteFile(d_ + "s." + std::to_string(i + 1) + ".qsp", piece);
      data += piece;
    }
    const Result<JoinOutput> r = JoinFiles(d_ + "s.qlf");
    EXPECT_EQ(r.status, c.ok ? Status::kOk : Status::kRefused);
    EXPECT_EQ(r.text, c.ok ? kSplitJoinDone : kIndexDamaged);
    EXPECT_EQ(test::ReadFile(d_ + "s"), c.ok ? data : "old contents");
  }
}

TEST_F(SplitterTest, ChineseNameGoesIntoTheIndexInGbk) {
  const std::string name = "数据.bin";
  test::WriteFile(d_ + name, "abc");
  ASSERT_TRUE(SplitFile(d_ + name, 1).Ok());
  EXPECT_EQ(test::ReadFile(d_ + name + ".qlf"), Index(Unhex("cafdbedd") + ".bin", "1"));
  fs::remove(d_ + name);
  EXPECT_EQ(JoinFiles(d_ + name + ".qlf").value.outputPath, d_ + name);
  EXPECT_EQ(test::ReadFile(d_ + name), "abc");
}

TEST(SplitterTextTest, TextLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"\n\r", {"", ""}},
      {std::string("a\0b\nc", 5), {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
}

TEST(SplitterTextTest, IndexParsing) {
  const std::string tail = "\r\n";
  struct Case {
    std::string index;
    bool ok;
    std::string name;
    std::int32_t pieces;
  } cases[] = {
      {Index("f.bin", "3"), true, "f.bin", 3},
      {"quelda main file\nx\ny\nf.bin\n2", true, "f.bin", 2},  // case, LF, no last line end
      {"QUELDA MAIN FILE\rx\ry\r  f.bin \t\r  7\r", true, "f.bin", 7},
      {Index("f.bin", "$10"), true, "f.bin", 16},
      {Index("f.bin", "0"), true, "f.bin", 0},
      {Index("f.bin", "-1"), false, "", 0},
      {Index("f.bin", "-$80000000"), false, "", 0},
      {Index("f.bin", "3") + "extra\r\n", true, "f.bin", 3},
      {"Quelda Main File \r\nx\r\ny\r\nf.bin\r\n3\r\n", false, "", 0},  // trailing blank on line 1
      {"Quelda Main File\r\nx\r\ny\r\nf.bin\r\n", false, "", 0},        // four lines
      {Index("f.bin", "3 "), false, "", 0},
      {Index("f.bin", "three"), false, "", 0},
      {Index("f.bin", "99999999999"), false, "", 0},
      {Index("   ", "3"), false, "", 0},
      {Index(".", "3"), false, "", 0},
      {Index("..", "3"), false, "", 0},
      {Index("../f.bin", "3"), false, "", 0},
      {Index("/etc/passwd", "3"), false, "", 0},
      {Index("sub/f.bin", "3"), false, "", 0},
      {Index("\xFF\xFF", "3"), false, "", 0},  // not GBK
      {std::string("Quelda Main File\r\nx\r\ny\r\nf\0.bin\r\n3\r\n", 35), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const std::optional<IndexData> data = ParseIndexText(c.index);
    ASSERT_EQ(data.has_value(), c.ok);
    if (data) {
      EXPECT_EQ(data->fileName, c.name);
      EXPECT_EQ(data->pieces, c.pieces);
    }
  }
}

TEST_F(SplitterTest, FailedJoinLeavesAnExistingFileUnchanged) {
  test::WriteFile(d_ + "s", Pattern(3000));
  ASSERT_TRUE(SplitFile(d_ + "s", 1).Ok());
  test::WriteFile(d_ + "s", "old contents");
  // An output that cannot be created; an index naming what may not be named.
  test::WriteFile(d_ + "dir.qlf", Index("dir", "0"));
  fs::create_directory(d_ + "dir");
  test::WriteFile(d_ + "bad.qlf", Index("../s", "3"));

  // A missing piece is found before the output is touched.
  fs::rename(d_ + "s.3.qsp", d_ + "hidden-away");
  const struct {
    std::string index;
    Status status;
    std::string text;
  } cases[] = {
      {d_ + "s.qlf", Status::kFailed, OpenFailureText(d_ + "s.3.qsp", ENOENT)},
      {d_ + "bad.qlf", Status::kRefused, "文件已损坏."},
      {d_ + "nothing.qlf", Status::kFailed, OpenFailureText(d_ + "nothing.qlf", ENOENT)},
      {d_ + "dir.qlf", Status::kCannotOpenOutput, "抱歉,无法创建文件,请您重试"},
  };
  for (const auto& c : cases) {
    const Result<JoinOutput> r = JoinFiles(c.index);
    EXPECT_EQ(r.status, c.status) << c.index;
    EXPECT_EQ(r.text, c.text) << c.index;
  }
  fs::rename(d_ + "hidden-away", d_ + "s.3.qsp");
  EXPECT_EQ(test::ReadFile(d_ + "s"), "old contents");
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad.qlf", "dir", "dir.qlf", "s", "s.1.qsp",
                                               "s.2.qsp", "s.3.qsp", "s.qlf"}));
}

// An index is a file beside its pieces. One reached through a stream's
// name (a descriptor's, or a link to one) or that is no regular file is
// damaged, refused before anything is created: its folder part says
// nothing about where the pieces are. The folder is opened once, so one
// renamed midway still receives the output.
TEST_F(SplitterTest, JoinTakesTheIndexOnlyFromAFileInItsFolder) {
  test::WriteFile(d_ + "s", Pattern(3000));
  ASSERT_TRUE(SplitFile(d_ + "s", 1).Ok());
  fs::remove(d_ + "s");
  const int fd = ::open((d_ + "s.qlf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  fs::create_symlink("/proc/self/fd/" + n, d_ + "link.qlf");
  fs::create_directory(d_ + "folder.qlf");
  const std::vector<std::string> before = Names();
  for (const std::string& index :
       {"/dev/fd/" + n, "/proc/self/fd/" + n, "/proc/" + std::to_string(::getpid()) + "/fd/" + n,
        d_ + "link.qlf", d_ + "folder.qlf"}) {
    SCOPED_TRACE(index);
    const Result<JoinOutput> r = JoinFiles(index);
    EXPECT_EQ(r.status, Status::kRefused);
    EXPECT_EQ(r.text, kIndexDamaged);
    EXPECT_EQ(Names(), before);
  }
  ::close(fd);

  fs::create_directory(d_ + "a");
  for (const char* name : {"s.qlf", "s.1.qsp", "s.2.qsp", "s.3.qsp"}) fs::rename(d_ + name, d_ + "a/" + name);
  bool swapped = false;
  const JobControl swapper{{}, [&](std::uint64_t, std::uint64_t) {
                             if (std::exchange(swapped, true)) return;
                             fs::rename(d_ + "a", d_ + "b");
                             fs::create_directory(d_ + "a");
                           }};
  const Result<JoinOutput> r = JoinFiles(d_ + "a/s.qlf", swapper);
  EXPECT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(test::ReadFile(d_ + "b/s"), Pattern(3000));
  EXPECT_TRUE(fs::is_empty(d_ + "a"));
}

// Stopped midway (after the first piece), a split takes back every piece it
// wrote and writes no index; a join leaves an existing output as it was and
// a new one absent.
TEST_F(SplitterTest, CancelledSplitAndJoinLeaveTheFolderAsItWas) {
  test::WriteFile(d_ + "s", Pattern(5000));
  test::StopAtFirstReport stopSplit;
  EXPECT_EQ(SplitFile(d_ + "s", 1, stopSplit.Control()).status, Status::kCancelled);
  EXPECT_EQ(stopSplit.Reports(), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"s"});

  ASSERT_TRUE(SplitFile(d_ + "s", 1).Ok());
  const std::size_t all = tmp_.Count();
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing);
    if (existing) test::WriteFile(d_ + "s", "old contents");
    else fs::remove(d_ + "s");
    test::StopAtFirstReport stop;
    EXPECT_EQ(JoinFiles(d_ + "s.qlf", stop.Control()).status, Status::kCancelled);
    EXPECT_EQ(stop.Reports(), 1);
    if (existing) EXPECT_EQ(test::ReadFile(d_ + "s"), "old contents");
    else EXPECT_FALSE(fs::exists(d_ + "s"));
    EXPECT_EQ(tmp_.Count(), all - (existing ? 0 : 1));  // no temporary file
  }
}

// A negative piece count is damage, not "no pieces": the output is left
// alone instead of being emptied.
TEST_F(SplitterTest, NegativePieceCountIsADamagedIndex) {
  test::WriteFile(d_ + "s", "old contents");
  test::WriteFile(d_ + "s.qlf", Index("s", "-1"));
  const Result<JoinOutput> r = JoinFiles(d_ + "s.qlf");
  EXPECT_EQ(r.status, Status::kRefused);
  EXPECT_EQ(r.text, kIndexDamaged);
  EXPECT_EQ(test::ReadFile(d_ + "s"), "old contents");
}

// A piece set comes from anywhere: links in it are never followed. A link
// named like the output is replaced by the joined file; a link among the
// pieces is refused before the output is touched.
TEST_F(SplitterTest, JoinNeverWritesOrReadsThroughALinkInTheSet) {
  test::TempDir elsewhere;
  const std::string victim = elsewhere / "victim";
  const std::string secret = elsewhere / "secret";
  test::WriteFile(victim, "keep me");
  test::WriteFile(secret, std::string(1024, 's'));

  test::WriteFile(d_ + "s.qlf", Index("s", "2"));
  test::WriteFile(d_ + "s.1.qsp", std::string(1024, 'a'));
  test::WriteFile(d_ + "s.2.qsp", "tail");
  fs::create_symlink(victim, d_ + "s");
  const Result<JoinOutput> joined = JoinFiles(d_ + "s.qlf");
  ASSERT_TRUE(joined.Ok()) << joined.text;
  EXPECT_EQ(test::ReadFile(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(d_ + "s"));
  EXPECT_EQ(test::ReadFile(d_ + "s"), std::string(1024, 'a') + "tail");

  fs::remove(d_ + "s.1.qsp");
  fs::create_symlink(secret, d_ + "s.1.qsp");
  test::WriteFile(d_ + "s", "old contents");
  const Result<JoinOutput> refused = JoinFiles(d_ + "s.qlf");
  EXPECT_EQ(refused.status, Status::kFailed);
  EXPECT_EQ(refused.text, OpenFailureText(d_ + "s.1.qsp", EISDIR));
  EXPECT_EQ(test::ReadFile(d_ + "s"), "old contents");
}

// Split writes new pieces and a new index: a link of their name is
// replaced, never written through, and a name that reaches the source
// itself is refused before the source can be harmed.
TEST_F(SplitterTest, SplitNeverWritesThroughALinkNorOverTheSource) {
  test::TempDir elsewhere;
  const std::string victim = elsewhere / "victim";
  test::WriteFile(victim, "keep me");
  const std::string data = Pattern(1500);
  test::WriteFile(d_ + "s", data);
  fs::create_symlink(victim, d_ + "s.1.qsp");
  fs::create_symlink(victim, d_ + "s.qlf");
  ASSERT_TRUE(SplitFile(d_ + "s", 1).Ok());
  EXPECT_EQ(test::ReadFile(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(d_ + "s.1.qsp"));
  EXPECT_FALSE(fs::is_symlink(d_ + "s.qlf"));
  EXPECT_EQ(test::ReadFile(d_ + "s.1.qsp") + test::ReadFile(d_ + "s.2.qsp"), data);

  const struct {
    std::string name;
    bool hardLink;
  } cases[] = {{"s.qlf", false}, {"s.qlf", true}, {"s.1.qsp", false}, {"s.2.qsp", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.hardLink ? " hard" : " symbolic"));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    test::WriteFile(d_ + "s", data);
    if (c.hardLink) fs::create_hard_link(d_ + "s", d_ + c.name);
    else fs::create_symlink(d_ + "s", d_ + c.name);
    const Result<SplitOutput> r = SplitFile(d_ + "s", 1);
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_EQ(r.text, kPieceIsSource);
    EXPECT_EQ(test::ReadFile(d_ + "s"), data);
    EXPECT_EQ(Names(), (std::vector<std::string>{"s", c.name}));
  }
}

TEST(SplitterTextTest, Names) {
  EXPECT_EQ(PieceName("/a/data.bin", 12), "/a/data.bin.12.qsp");
  EXPECT_EQ(IndexName("data.bin"), "data.bin.qlf");
}

}  // namespace
}  // namespace quelda::tools
