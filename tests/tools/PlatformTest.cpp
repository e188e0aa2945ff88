/*
 * Tests the platform layer: error texts and codes, GBK conversion, line-break and blank handling,
 * SecretString, path parts, integer parsing, and the File and ReplacingFile types. ReplacingFile
 * writes to a temporary file, unnamed where the file system allows it, and only Commit() puts it
 * in place of the target. The result keeps the target's mode, extended attributes and, when
 * running as root, its owner; until then only the owner can read the data. Parsing failures are
 * nullopt from TryStrToInt and a ConvertError from StrToInt.
 */
#include "tools/Platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(PlatformErrors, TextsByCodeAndErrno) {
  EXPECT_EQ(IoErrorText(2), "文件未找到");
  EXPECT_EQ(IoErrorText(3), "无效的文件名");
  EXPECT_EQ(IoErrorText(4), "打开的文件过多");
  EXPECT_EQ(IoErrorText(5), "文件存取被拒");
  EXPECT_EQ(IoErrorText(100), "读取超过文件尾");
  EXPECT_EQ(IoErrorText(101), "磁盘已满");
  EXPECT_EQ(IoErrorText(106), "无效的数字输入");
  // A code without a text of its own gets a numbered text, here for 32.
  EXPECT_EQ(IoErrorText(32), "Ｉ/Ｏ错误32！");

  EXPECT_EQ(IoErrorCode(ENOENT), 2);
  EXPECT_EQ(IoErrorCode(ENAMETOOLONG), 3);
  EXPECT_EQ(IoErrorCode(EMFILE), 4);
  EXPECT_EQ(IoErrorCode(EACCES), 5);
  EXPECT_EQ(IoErrorCode(EROFS), 5);
  EXPECT_EQ(IoErrorCode(ENOSPC), 101);
  // IoErrorCode folds EIO into code 5, yet FromErrno below does not give EIO the code-5 text.
  EXPECT_EQ(IoErrorCode(EIO), 5);
  // An unmapped errno is shown by number, even where the number has a text.
  EXPECT_STREQ(IoError::FromErrno(EIO).what(), "Ｉ/Ｏ错误5！");  // EIO is 5 on Linux
  EXPECT_STREQ(IoError::FromErrno(EACCES).what(), "文件存取被拒");
  EXPECT_STREQ(IoError::FromErrno(ENOENT).what(), "文件未找到");
  // FromErrno keeps the mapped code, so ENOSPC gives 101 from Code().
  EXPECT_EQ(IoError::FromErrno(ENOSPC).Code(), 101);
}

TEST(PlatformErrors, FullStopRule) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"读取超过文件尾", "读取超过文件尾."},
      {"Ｉ/Ｏ错误32！", "Ｉ/Ｏ错误32！."},
      {"abc", "abc."},
      {"abc1", "abc1."},
      {"done.", "done."},
      {"stop!", "stop!"},
      {"trailing ", "trailing "},
      {"dash-", "dash-"},
      {"slash/", "slash/."},
      {"", ""},
  };
  // A '.' follows letters, digits, CJK text, '！' and '/', but not '.', '!', a space or '-'; an
  // empty text stays empty.
  for (const auto& c : cases) EXPECT_EQ(WithFullStop(c.in), c.out) << c.in;
}

TEST(PlatformTexts, GbkBothWays) {
  EXPECT_EQ(Utf8ToGbk("abc"), "abc");
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(Utf8ToGbk("中文"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(Utf8ToGbk("€"), "\x80");  // code page 936 has the euro sign
  // GbkToUtf8 turns the same two GBK characters back into UTF-8.
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"), "中文");
  EXPECT_EQ(Utf8ToGbk("😀"), std::nullopt);   // no GBK form
  EXPECT_EQ(Utf8ToGbk("\xFF\xFE"), std::nullopt);  // not UTF-8
  EXPECT_EQ(Utf8ToGbk("a中"), "a\xD6\xD0");
  // A 10000-byte prefix makes the output long, and the character at its very end must still be
  // converted.
  const std::string long_text(10000, 'x');
  EXPECT_EQ(Utf8ToGbk(long_text + "中"), long_text + "\xD6\xD0");
}

TEST(PlatformErrors, FailureOfTheExceptionBeingHandled) {
  // Throws the value and converts it inside the catch block, where FailureOfCurrentException can
  // see it.
  const auto failureOf = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return FailureOfCurrentException();
    }
  };
  const Outcome cases[] = {
      failureOf(Error("流读取错误")),
      failureOf(IoError(kDiskFull)),
      failureOf(std::bad_alloc()),
      failureOf(std::runtime_error("odd")),
      failureOf(42),
  };
  // Texts match by index. Project errors keep their text, a runtime_error gives what(), and
  // bad_alloc and an int get fixed texts.
  const char* texts[] = {"流读取错误", "磁盘已满", "内存不足", "odd", "未知错误"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].status, Status::kFailed) << i;
    EXPECT_EQ(cases[i].text, texts[i]) << i;
  }
}

TEST(PlatformTexts, LineFeedsAndBlanks) {
  const struct {
    const char* in;
    const char* out;
  } breaks[] = {
      {"", ""},          {"a\rb", "a\nb"},       {"a\r\nb", "a\nb"},
      {"a\nb", "a\nb"},  {"\r\r\n\n", "\n\n\n"}, {"end\r", "end\n"},
  };
  // A lone CR and a CRLF pair each become one LF, and an LF stays as it is. '\r\r\n\n' is CR,
  // CRLF, LF, which gives three LFs.
  for (const auto& c : breaks) EXPECT_EQ(WithLineFeeds(c.in), c.out) << c.in;

  // Blanks are removed from both ends only; the inner space stays.
  EXPECT_EQ(TrimBlanks("\t x y \r\n"), "x y");
  // Control bytes such as 0x01 and 0x1F count as blanks, so this text trims to empty.
  EXPECT_EQ(TrimBlanks(" \x01\x1F "), "");
  // The bytes of a multi-byte character are never trimmed.
  EXPECT_EQ(TrimBlanks("中"), "中");
}

// Every byte a secret owned is zero once it has moved on: a short text lives
// inside the string object itself, so the bytes past its new length count too.
TEST(PlatformTexts, SecretStringLeavesNoCopyBehind) {
  // Inspects the whole capacity, not just the size, because bytes can remain past a shortened
  // length.
  const auto allZero = [](const std::string& s) {
    const std::string_view owned(s.data(), s.capacity());
    return owned.find_first_not_of('\0') == std::string_view::npos;
  };
  // Covers a short text held inside the string object and a 100-byte one held outside it.
  for (const std::string& text : {std::string("short"), std::string(100, 's')}) {
    std::string source = text;
    // Taking a std::string by move empties and zeroes the caller's string, so no copy of the
    // secret stays there.
    SecretString taken(std::move(source));
    EXPECT_EQ(taken.View(), text);
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(allZero(source));

    SecretString moved(std::move(taken));
    EXPECT_EQ(moved.View(), text);
    EXPECT_TRUE(taken.Empty());
    // The stored std::string is reachable as the member text, so its buffer can be inspected
    // directly.
    EXPECT_TRUE(allZero(taken.text));

    SecretString assigned("old secret");
    // After move assignment the moved-from SecretString is zeroed as well.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.View(), text);
    EXPECT_TRUE(allZero(moved.text));

    const SecretString copy = assigned;  // a copy is a secret of its own
    EXPECT_EQ(copy.View(), text);
    EXPECT_EQ(assigned.View(), text);
  }
}

TEST(PlatformPaths, PartsOfAPath) {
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
  for (const auto& c : cases) {
    // A trailing slash leaves an empty name, and '' gets '.' as its folder.
    EXPECT_EQ(FolderPart(c.path), c.folderPart) << c.path;
    EXPECT_EQ(NamePart(c.path), c.namePart) << c.path;
    EXPECT_EQ(FolderOf(c.path), c.folderOf) << c.path;
  }

  TempDir dir;
  const std::string cwd = std::filesystem::current_path().string();
  // FullPath resolves against the working folder, so the test moves there and back; 'x/../y/./z'
  // gives <dir>/y/z although y does not exist.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  EXPECT_EQ(FullPath("x/../y/./z"), dir / "y/z");
  EXPECT_EQ(FullPath("/a//b/../c"), "/a/c");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(PlatformTexts, IntegerText) {
  const struct {
    const char* text;
    std::int32_t value;
  } good[] = {
      {"0", 0},          {"42", 42},           {"  42", 42},
      {"-42", -42},      {"+7", 7},            {"$1F", 31},
      {"$ff", 255},      {"-$10", -16},        {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},             {"$7FFFFFFF", INT32_MAX},
      {"007", 7},
  };
  for (const auto& c : good) {
    // Both parsers accept leading spaces, a sign, '$' for hex in either case, leading zeros and
    // the full int32 range. '-$10' shows that the sign goes before the '$'.
    EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  }
  // These are rejected: empty or sign-only text, trailing or inner spaces, junk, decimals, the
  // '0x' prefix, doubled signs, and values outside int32 in decimal or hex, so '$80000000' is not
  // read as a negative number.
  const char* bad[] = {"", " ", "-", "$", "12a", "42 ", "4 2", "2147483648", "-2147483649",
                       "$80000000", "$FFFFFFFF", "0x10", "1.5", "--1", "99999999999999999999"};
  for (const char* text : bad) {
    EXPECT_EQ(TryStrToInt(text), std::nullopt) << text;
    try {
      // StrToInt throws ConvertError, whose text quotes the input in single quotes.
      StrToInt(text);
      ADD_FAILURE() << text;
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.what(), std::string("'").append(text).append("' 并非有效的整数值"));
    }
  }
}

TEST(PlatformFiles, SameFileThroughOtherNames) {
  TempDir dir;
  const std::string a = dir / "a";
  WriteFile(a, "x");
  WriteFile(dir / "b", "x");
  ASSERT_EQ(::symlink(a.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::link(a.c_str(), (dir / "hard").c_str()), 0);
  EXPECT_TRUE(SameFile(a, a));
  EXPECT_TRUE(SameFile(a, dir.Path().string() + "/./a"));
  // SameFile follows symbolic links and recognises hard links, so it compares files, not names.
  EXPECT_TRUE(SameFile(a, dir / "link"));
  EXPECT_TRUE(SameFile(a, dir / "hard"));
  EXPECT_FALSE(SameFile(a, dir / "b"));
  EXPECT_FALSE(SameFile(a, dir / "missing"));
  // A missing file is never the same, not even as itself.
  EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
}

TEST(PlatformFiles, ReadingAndItsErrors) {
  TempDir dir;
  const std::string f = dir / "f";
  WriteFile(f, "hello");
  File in = File::OpenRead(f);
  EXPECT_EQ(in.Size(), 5u);
  char buf[8];
  // Read returns 3, then the 2 bytes left, then 0 at the end without throwing.
  EXPECT_EQ(in.Read(buf, 3), 3u);
  EXPECT_EQ(in.Read(buf, 8), 2u);
  EXPECT_EQ(in.Read(buf, 8), 0u);

  File again = File::OpenRead(f);
  try {
    // ReadExact throws kReadBeyondEnd when fewer bytes remain than requested, 5 against 6 here.
    again.ReadExact(buf, 6);
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEnd);
  }

  // Gives the IoError code of a failed open, or 0 when the open succeeds.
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

TEST(PlatformFiles, ReadsFilesThatCannotBeWritten) {
  TempDir dir;
  const std::string f = dir / "ro";
  WriteFile(f, "read me");
  ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
  char buf[16];
  // Opening only for reading lets a 0444 file open.
  EXPECT_EQ(File::OpenRead(f).Read(buf, sizeof buf), 7u);
  // The running executable cannot be opened for writing even by root.
  EXPECT_GT(File::OpenRead("/proc/self/exe").Size(), 0u);
}

TEST(PlatformFiles, WritingToAFullDeviceIsDiskFull) {
  // On /dev/full there is no temporary file, and the write reports kDiskFull.
  ReplacingFile out("/dev/full");
  EXPECT_TRUE(out.TempPath().empty());
  try {
    out.Write("x", 1);
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
  }
}

TEST(PlatformFiles, ReplacingFileCommitsOrLeavesTargetAlone) {
  TempDir dir;
  const std::string target = dir / "out";

  // The temporary file has no name where the file system allows that.
  auto named = [](const ReplacingFile& r) -> std::size_t { return r.TempPath().empty() ? 0 : 1; };
  {  // a new file appears only at Commit
    // Before Commit the target does not exist, and the folder holds only the temporary file when
    // it has a name.
    ReplacingFile r(target);
    r.Write("new", 3);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(dir.Count(), named(r));
    r.Commit();
  }
  EXPECT_EQ(ReadFile(target), "new");
  // After Commit the folder holds only the target, so no temporary name is left behind.
  EXPECT_EQ(dir.Count(), 1u);

  {  // abandoned: the old contents stay, the temporary file goes
    // Leaving the block without Commit abandons the replacement: the target keeps its contents and
    // the temporary file goes away.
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
  // Masking with 07777 also compares the setuid, setgid and sticky bits, not just the permission
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(target), "v3");
}

// What is written may be secret (a decrypted file): until Commit() only the
// owner may read it, whatever the target's bits; then it takes them.
TEST(PlatformFiles, ReplacementIsOwnerOnlyUntilCommitted) {
  TempDir dir;
  // The umask can only be read by setting it, so it is set to 022 and put back at once; the saved
  // value is what a new file gets.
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
    // fstat on the open descriptor works even when the temporary file has no name.
    ASSERT_EQ(::fstat(r.Out().Fd(), &st), 0);
    // The mode is 0600 while writing, whatever the final mode will be.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    r.Commit();
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.finalMode);
    EXPECT_EQ(ReadFile(target), "secret");
  }
}

// A replaced file keeps what its user set on it: permission bits, extended
// attributes and, where the process may set them (as root), owner and group.
TEST(PlatformFiles, ReplacementKeepsOwnerModeAndExtendedAttributes) {
  TempDir dir;
  const std::string target = dir / "out";
  WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Changing to arbitrary ids needs root, so owner and group are checked only then.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  }
  // The check runs only where setting a user attribute works on this file system.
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

TEST(PlatformFiles, ReplacingThroughASymbolicLinkReplacesTheFileItNames) {
  TempDir dir;
  WriteFile(dir / "real", "old");
  // The link target is relative, so it resolves against the link's own folder.
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  ReplacingFile r(dir / "link");
  r.Write("new", 3);
  r.Commit();
  // The link itself survives; only the file it names gets the new contents.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "real"), "new");
}

TEST(PlatformFiles, ReplacingRefusesWhatCannotBeWritten) {
  TempDir dir;
  // The refusal shows when ReplacingFile is constructed, before any Write.
  auto codeOf = [](const std::string& path) {
    try {
      ReplacingFile r(path);
    } catch (const IoError& e) {
      return e.Code();
    }
    return 0;
  };
  // A folder as target gives kAccessDenied; a path under missing folders and an empty path give
  // kFileNotFound.
  EXPECT_EQ(codeOf(dir.Path().string()), kAccessDenied);
  EXPECT_EQ(codeOf(dir / "no/such/folder"), kFileNotFound);
  EXPECT_EQ(codeOf(""), kFileNotFound);
  // No refused attempt leaves a temporary file behind.
  EXPECT_EQ(dir.Count(), 0u);
  if (::geteuid() != 0) {  // root may write anywhere
    WriteFile(dir / "ro", "x");
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
    // A read-only target is refused up front instead of being replaced.
    EXPECT_EQ(codeOf(dir / "ro"), kAccessDenied);
  }
}

}  // namespace
}  // namespace quelda::tools
