/*
 * Tests the file utilities. AppendFile copies a source onto the end of a target in chunks of
 * kAppendChunk, reporting progress through a JobControl. It refuses a source that names the
 * target, and on a stop or failed write it cuts the target back to its first length. MakeDecoyFile
 * writes bytes drawn from the shared random seed and never replaces an existing path. The Schrage
 * test checks TimeStampRandomFrom against hand-worked values.
 */
#include "tools/Utilities.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/Files.h"
#include "tools/Random.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

class UtilitiesTest : public test::FolderTest {};

TEST_F(UtilitiesTest, AppendCopiesTheWholeSourceInChunks) {
  std::string source(100000, '\0');
  // The pattern repeats every 251 bytes, so a dropped, repeated or shifted block would not compare
  // equal.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i % 251);
  test::WriteFile(d_ + "target", "0123456789");
  test::WriteFile(d_ + "source", source);
  std::vector<std::uint64_t> steps;
  const Outcome r = AppendFile(d_ + "target", d_ + "source",
                               {{}, [&](std::uint64_t done, std::uint64_t total) {
                                  EXPECT_EQ(total, 100000u);
                                  steps.push_back(done);
                                }});
  EXPECT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(test::ReadFile(d_ + "target"), "0123456789" + source);
  ASSERT_FALSE(steps.empty());
  // The last report equals the whole source size.
  EXPECT_EQ(steps.back(), 100000u);
  EXPECT_EQ(test::ReadFile(d_ + "source"), source);

  test::WriteFile(d_ + "empty", "");
  // An empty source succeeds and leaves the target at 10 + 100000 = 100010 bytes.
  EXPECT_TRUE(AppendFile(d_ + "target", d_ + "empty").Ok());
  EXPECT_EQ(fs::file_size(d_ + "target"), 100010u);
}

// A source whose size says nothing or is wrong (a FIFO, a file of /proc or
// /sys) is copied to its end, not to the size stat gives.
TEST_F(UtilitiesTest, AppendCopiesAStreamToItsEnd) {
  // Three whole chunks and 5 bytes more, so the last read is a short one.
  const std::string streamed = test::Pattern(3 * kAppendChunk + 5);
  ASSERT_EQ(::mkfifo((d_ + "fifo").c_str(), 0600), 0);
  // A reader that leaves early must fail the test, not end it.
  const auto oldPipeAction = std::signal(SIGPIPE, SIG_IGN);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
  // thread.
  std::thread writer([&] { test::WriteFile(d_ + "fifo", streamed); });
  test::WriteFile(d_ + "target", "0123456789");
  const Outcome fromFifo = AppendFile(d_ + "target", d_ + "fifo");
  writer.join();
  std::signal(SIGPIPE, oldPipeAction);
  EXPECT_TRUE(fromFifo.Ok()) << fromFifo.text;
  EXPECT_EQ(test::ReadFile(d_ + "target"), "0123456789" + streamed);

  // /proc says 0 bytes, /sys 4096, whatever the file holds.
  for (const char* file : {"/proc/version", "/sys/kernel/uevent_seqnum"}) {
    SCOPED_TRACE(file);
    const std::string contents = test::ReadFile(file);
    ASSERT_FALSE(contents.empty());
    test::WriteFile(d_ + "target", "0123456789");
    const Outcome r = AppendFile(d_ + "target", file);
    EXPECT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(test::ReadFile(d_ + "target"), "0123456789" + contents);
  }
}

// Appending a file to itself would never end; every way of naming one file
// twice is refused before anything is written.
TEST_F(UtilitiesTest, AppendRefusesTheSameFileTwice) {
  fs::create_directory(d_ + "sub");
  test::WriteFile(d_ + "f", "abc");
  fs::create_symlink(d_ + "f", d_ + "link");
  fs::create_hard_link(d_ + "f", d_ + "hard");
  for (const std::string& other :
       {d_ + "f", d_ + "./f", d_ + "sub/../f", d_ + "link", d_ + "hard"}) {
    // Each alias is tried as source and as target; both report the failure as EBUSY on the second
    // name.
    EXPECT_EQ(AppendFile(d_ + "f", other).text, OpenFailureText(other, EBUSY)) << other;
    const Outcome r = AppendFile(other, d_ + "f");
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_EQ(r.text, OpenFailureText(d_ + "f", EBUSY)) << other;
  }
  EXPECT_EQ(test::ReadFile(d_ + "f"), "abc");
  // The path in the message is normalised: "sub/../f" is shown as f.
  EXPECT_EQ(OpenFailureText(d_ + "sub/../f", EBUSY), "无法打开文件 \"" + d_ + "f\". 文件存取被拒");
}

TEST_F(UtilitiesTest, AppendOpenFailures) {
  test::WriteFile(d_ + "f", "abc");
  fs::create_directory(d_ + "dir");
  const struct {
    std::string target, source, text;
  } cases[] = {
      {d_ + "missing", d_ + "f", "无法打开文件 \"" + d_ + "missing\". 文件未找到"},
      {d_ + "f", d_ + "missing", OpenFailureText(d_ + "missing", ENOENT)},
      {d_ + "f", d_ + "dir", OpenFailureText(d_ + "dir", EISDIR)},
      {d_ + "dir", d_ + "f", OpenFailureText(d_ + "dir", EISDIR)},
  };
  for (const auto& c : cases) {
    const Outcome r = AppendFile(c.target, c.source);
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_EQ(r.text, c.text);
  }
  EXPECT_EQ(test::ReadFile(d_ + "f"), "abc");
}

// Stopped after the first chunk, the target is cut back to its first length.
TEST_F(UtilitiesTest, CancelledAppendLeavesTheTargetAsItWas) {
  test::WriteFile(d_ + "target", "0123456789");
  test::WriteFile(d_ + "source", std::string(3 * kAppendChunk, 's'));
  test::StopAtFirstReport stop;
  EXPECT_EQ(AppendFile(d_ + "target", d_ + "source", stop.Control()).status, Status::kCancelled);
  EXPECT_EQ(stop.Reports(), 1);
  EXPECT_EQ(test::ReadFile(d_ + "target"), "0123456789");
}

// A write that fails midway (here at the file-size limit) puts the target
// back to the length it had.
TEST_F(UtilitiesTest, AppendThatFailsMidwayLeavesTheTargetAsItWas) {
  test::WriteFile(d_ + "target", "0123456789");
  test::WriteFile(d_ + "source", std::string(3 * kAppendChunk, 's'));
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The first chunk fits, taking the target to 10 + kAppendChunk bytes; the second write crosses
  // the limit after 100 bytes.
  small.rlim_cur = 10 + kAppendChunk + 100;
  // With SIGXFSZ ignored, going past the limit makes the write fail instead of killing the
  // process.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Outcome r = AppendFile(d_ + "target", d_ + "source");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(r.status, Status::kFailed);
  // A write cut short at the size limit is reported with the same text as a full disk.
  EXPECT_EQ(r.text, "磁盘已满");
  EXPECT_EQ(test::ReadFile(d_ + "target"), "0123456789");
}

// The decoy leaves the shared seed after its last draw; walking the generator
// back from there gives the seed Randomize chose, and so every byte.
std::string ExpectedDecoy(std::size_t n) {
  // 3645876429 * 134775813 is 1 modulo 2^32, which the static_assert below checks.
  const std::uint32_t inverse = 3645876429u;  // of 134775813 modulo 2^32
  std::uint32_t s = RandomSeed();
  // (s - 1) * inverse undoes one step s -> s * 134775813 + 1, so n steps back give the seed from
  // which n draws end at RandomSeed().
  for (std::size_t i = 0; i < n; ++i) s = (s - 1u) * inverse;
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) {
    s = NextRandomSeed(s);
    // Byte i is i + 1 minus the scaled draw, kept to 8 bits: for i = 0 and a draw of 10 this is
    // -9, stored as 247.
    bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(i + 1 - ScaleRandom(s, 255))));
  }
  return bytes;
}

TEST_F(UtilitiesTest, DecoyBytes) {
  // Unsigned multiplication wraps modulo 2^32, so this proves the inverse.
  static_assert(3645876429u * 134775813u == 1u);
  for (std::size_t n : {std::size_t{3}, std::size_t{70000}}) {
    const std::string file = d_ + "decoy" + std::to_string(n);
    EXPECT_TRUE(MakeDecoyFile(file, static_cast<std::int64_t>(n)).Ok());
    const std::string bytes = test::ReadFile(file);
    ASSERT_EQ(bytes.size(), n);
    EXPECT_EQ(bytes, ExpectedDecoy(n));
  }
}

// A dangling link counts as existing, and its target is never created, so the link is not
// followed.
TEST_F(UtilitiesTest, DecoyNeverReplacesAnything) {
  test::WriteFile(d_ + "existing", "mine");
  fs::create_symlink(d_ + "target", d_ + "dangling");
  const struct {
    std::string file;
    std::int64_t count;
    Status status;
    std::string text;
  } cases[] = {
      {d_ + "existing", 100, Status::kOutputExists, ""},
      {d_ + "dangling", 100, Status::kOutputExists, ""},
      {d_ + "new", 0, Status::kRefused, "无效值, 字节必须大于 0"},
      {d_ + "new", -1, Status::kRefused, "无效值, 字节必须大于 0"},
      {d_ + "no/such", 5, Status::kFailed, "无法创建文件 \"" + d_ + "no/such\". 文件未找到"},
  };
  for (const auto& c : cases) {
    const Outcome r = MakeDecoyFile(c.file, c.count);
    EXPECT_EQ(r.status, c.status) << c.file << " " << c.count;
    EXPECT_EQ(r.text, c.text) << c.file << " " << c.count;
  }
  EXPECT_EQ(test::ReadFile(d_ + "existing"), "mine");
  EXPECT_FALSE(fs::exists(d_ + "target"));
  EXPECT_FALSE(fs::exists(d_ + "new"));
}

TEST_F(UtilitiesTest, CancelledDecoyLeavesNoFile) {
  test::StopAtFirstReport stop;
  EXPECT_EQ(MakeDecoyFile(d_ + "decoy", 300000, stop.Control()).status, Status::kCancelled);
  EXPECT_EQ(stop.Reports(), 1);
  // Count() of 0 shows the cancelled decoy left no partial file behind.
  EXPECT_EQ(tmp_.Count(), 0u);
}

TEST_F(UtilitiesTest, DecoyCutShortByAFullDiskLeavesNoFile) {
  // A 100000-byte size limit stops the 300000-byte decoy partway.
  const int status = test::WithFileSizeLimit(
      100000, [&] { return static_cast<int>(MakeDecoyFile(d_ + "decoy", 300000).status); });
  EXPECT_EQ(status, static_cast<int>(Status::kFailed));
  EXPECT_EQ(tmp_.Count(), 0u);
}

// TimeStampRandomFrom(t) is 16807 * (t % 127773) - 2836 * (t / 127773), with no wrap back to
// positive. For t = 127773 this is 0 - 2836 = -2836. For t = 0xFFFFFFFF it is 16807 * 5673 - 2836
// * 33614 = 16807.
TEST(TimeStampRandomTest, SchrageFirstHalf) {
  struct Case {
    std::uint32_t t;
    std::int32_t value;
  } cases[] = {
      {0, 0},
      {1, 16807},
      {127773, -2836},
      {127772, 2147464004},
      {127773u * 16807u, -47664652},
      {0xFFFFFFFFu, 16807},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeStampRandomFrom(c.t), c.value) << c.t;

  const std::uint32_t first = ReadTimeStampCounter();
  ::usleep(1000);
  EXPECT_NE(ReadTimeStampCounter(), first);
  const std::int32_t r = TimeStampRandom();
  // The bounds are the extremes of that form for a 32-bit t: all of t in the quotient, or the
  // largest remainder 127772 with none.
  EXPECT_GE(r, -2836 * static_cast<std::int32_t>(0xFFFFFFFFu / 127773u));
  EXPECT_LE(r, 2147464004);
}

}  // namespace
}  // namespace quelda::tools
