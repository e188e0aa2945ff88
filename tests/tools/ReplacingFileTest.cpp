#include "tools/ReplacingFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ReplacingFile, CommitsOrLeavesTargetAlone) {
  TempDir dir;
  const std::string target = dir / "out";

  // The temporary file has no name where the file system allows that.
  auto named = [](const ReplacingFile& r) -> std::size_t { return r.TempPath().empty() ? 0 : 1; };
  {  // a new file appears only at Commit
    ReplacingFile r(target);
    r.Write("new", 3);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(dir.Count(), named(r));
    r.Commit();
  }
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(dir.Count(), 1u);

  {  // abandoned: the old contents stay, the temporary file goes
    ReplacingFile r(target);
    r.Write("other", 5);
    EXPECT_EQ(dir.Count(), 1 + named(r));
  }
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(dir.Count(), 1u);

  // The replacement keeps the target's permission bits.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    ReplacingFile r(target);
    r.Write("v3", 2);
    r.Commit();
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(target), "v3");
}

// What is written may be secret (a decrypted file): until Commit() only the
// owner may read it, whatever the target's bits; then it takes them.
TEST(ReplacingFile, IsOwnerOnlyUntilCommitted) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const struct {
    const char* name;
    int existingMode;  // -1: no file yet
    mode_t finalMode;
  } cases[] = {{"existing", 0644, 0644}, {"shared", 0666, 0666}, {"new", -1, 0666 & ~mask}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir / c.name;
    if (c.existingMode >= 0) {
      WriteFile(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    ReplacingFile r(target);
    r.Write("secret", 6);
    struct stat st {};
    ASSERT_EQ(::fstat(r.Out().Fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    r.Commit();
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.finalMode);
    EXPECT_EQ(ReadFile(target), "secret");
  }
}

// A replaced file keeps what its user set on it: permission bits, extended
// attributes and, where the process may set them (as root), owner and group.
TEST(ReplacingFile, KeepsOwnerModeAndExtendedAttributes) {
  TempDir dir;
  const std::string target = dir / "out";
  WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  }
  const bool xattrs = ::setxattr(target.c_str(), "user.tag", "kept", 4, 0) == 0;
  {
    ReplacingFile r(target);
    r.Write("new", 3);
    r.Commit();
  }
  EXPECT_EQ(ReadFile(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.tag", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
}

TEST(ReplacingFile, ThroughASymbolicLinkReplacesTheFileItNames) {
  TempDir dir;
  WriteFile(dir / "real", "old");
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  ReplacingFile r(dir / "link");
  r.Write("new", 3);
  r.Commit();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "real"), "new");
}

TEST(ReplacingFile, RefusesWhatCannotBeWritten) {
  TempDir dir;
  auto codeOf = [](const std::string& path) {
    try {
      ReplacingFile r(path);
    } catch (const IoError& e) {
      return e.Code();
    }
    return 0;
  };
  EXPECT_EQ(codeOf(dir.Path().string()), kAccessDenied);
  EXPECT_EQ(codeOf(dir / "no/such/folder"), kFileNotFound);
  EXPECT_EQ(codeOf(""), kFileNotFound);
  EXPECT_EQ(dir.Count(), 0u);
  if (::geteuid() != 0) {  // root may write anywhere
    WriteFile(dir / "ro", "x");
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
    EXPECT_EQ(codeOf(dir / "ro"), kAccessDenied);
  }
}

TEST(SaveStringToFile, FailuresLeaveNothingAndSayWhy) {
  TempDir dir;
  const std::string missing = dir / "no/such/folder";
  Outcome r = SaveStringToFile(missing, "x");
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "无法创建文件 \"" + missing + "\". 文件未找到");
  r = SaveStringToFile("/dev/full", "x");
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "磁盘已满");
}

}  // namespace
}  // namespace quelda::tools
