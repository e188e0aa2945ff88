/*
 * Tests path splitting and normalising, same-file detection through links, and the File reader and
 * ReplacingFile writer together with the IoError codes they throw. FolderPart keeps the trailing
 * slash, NamePart takes what follows it, and FolderOf drops the slash and gives '.' when there is
 * no folder. Failed opens and short exact reads show up as IoError codes, not as return values.
 */
#include "tools/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Paths, PartsOfAPath) {
  const struct {
    const char* path;
    const char* folderPart;
    const char* namePart;
    const char* folderOf;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/", "c.txt", "/a/b"},
      {"c.txt", "", "c.txt", "."},
      {"/c.txt", "/", "c.txt", "/"},
      {"a/", "a/", "", "a"},
      {"", "", "", "."},
  };
  // The 'a/' row shows that a trailing slash leaves an empty name; '' gets '.' as its folder, as a
  // bare name does.
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folderPart) << c.path;
    EXPECT_EQ(NamePart(c.path), c.namePart) << c.path;
    EXPECT_EQ(FolderOf(c.path), c.folderOf) << c.path;
  }

  TempDir dir;
  const std::string cwd = std::filesystem::current_path().string();
  // FullPath resolves a relative path against the working folder, so the test moves into the
  // temporary folder and back. 'x/../y/./z' becomes <dir>/y/z even though y does not exist.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  EXPECT_EQ(FullPath("x/../y/./z"), dir / "y/z");
  // Doubled slashes and '..' are removed from absolute paths as well.
  EXPECT_EQ(FullPath("/a//b/../c"), "/a/c");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(Files, SameFileThroughOtherNames) {
  TempDir dir;
  const std::string a = dir / "a";
  WriteFile(a, "x");
  WriteFile(dir / "b", "x");
  ASSERT_EQ(::symlink(a.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::link(a.c_str(), (dir / "hard").c_str()), 0);
  EXPECT_TRUE(SameFile(a, a));
  EXPECT_TRUE(SameFile(a, dir.Path().string() + "/./a"));
  // SameFile follows a symbolic link and recognises a hard link, so it compares files, not names.
  EXPECT_TRUE(SameFile(a, dir / "link"));
  EXPECT_TRUE(SameFile(a, dir / "hard"));
  EXPECT_FALSE(SameFile(a, dir / "b"));
  EXPECT_FALSE(SameFile(a, dir / "missing"));
  // A missing file never counts as the same file, not even as itself.
  EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
}

TEST(Files, ReadingAndItsErrors) {
  TempDir dir;
  const std::string f = dir / "f";
  WriteFile(f, "hello");
  File in = File::OpenRead(f);
  EXPECT_EQ(in.Size(), 5u);
  char buf[8];
  // Read returns the byte count it got: 3, then the 2 that are left, then 0 at the end without
  // throwing.
  EXPECT_EQ(in.Read(buf, 3), 3u);
  EXPECT_EQ(in.Read(buf, 8), 2u);
  EXPECT_EQ(in.Read(buf, 8), 0u);

  File again = File::OpenRead(f);
  try {
    // ReadExact throws kReadBeyondEnd when the file has fewer bytes than requested, 5 against 6
    // here.
    again.ReadExact(buf, 6);
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEnd);
  }

  // Returns the IoError code of a failed open, or 0 when the open succeeds.
  auto codeOf = [](const std::string& path) {
    try {
      File::OpenRead(path);
    } catch (const IoError& e) {
      return e.Code();
    }
    return 0;
  };
  EXPECT_EQ(codeOf(dir / "missing"), kFileNotFound);
  EXPECT_EQ(codeOf(dir.Path().string()), kAccessDenied);  // a folder
  EXPECT_EQ(codeOf(f + "/x"), kInvalidFileName);          // ENOTDIR
}

TEST(Files, ReadsFilesThatCannotBeWritten) {
  TempDir dir;
  const std::string f = dir / "ro";
  WriteFile(f, "read me");
  ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
  char buf[16];
  // OpenRead asks only for reading, so a 0444 file still opens.
  EXPECT_EQ(File::OpenRead(f).Read(buf, sizeof buf), 7u);
  // The running executable cannot be opened for writing even by root.
  EXPECT_GT(File::OpenRead("/proc/self/exe").Size(), 0u);
}

TEST(Files, WritingToAFullDeviceIsDiskFull) {
  // On /dev/full no temporary file is made, which shows as an empty TempPath, and the first write
  // reports ENOSPC as kDiskFull.
  ReplacingFile out("/dev/full");
  EXPECT_TRUE(out.TempPath().empty());
  try {
    out.Write("x", 1);
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
  }
}

}  // namespace
}  // namespace quelda::tools
