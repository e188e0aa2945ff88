/*
 * Tests the checksum tools. These parse one line of a checksum list, write a line that parses
 * back, read a typed-in expected digest, compare two files, check every file a checksum list
 * names, and list the regular files below a folder. Each digest the tools return is '$' followed
 * by upper-case hex, whatever case or form the input used. The tests build files in a TempDir and
 * read each outcome from a Result, whose status, text and value carry it.
 */
#include "tools/Checksum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"
#include "tools/FileHash.h"

namespace quelda::tools {
namespace {

using test::TempDir;
using test::WriteFile;
using namespace std::string_literals;

// The SHA-1 of the three bytes "abc", as ComparesTwoFiles confirms by hashing a file that holds
// them.
constexpr char kAbcSha1[] = "A9993E364706816ABA3E25717850C26C9CD0D89D";
constexpr char kAbcRmd[] = "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC";
// The digest the checksum list gives for the zero-byte file "empty", which the check reports as
// OK.
constexpr char kEmptySha1[] = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";

TEST(Checksum, LinesInEveryForm) {
  const std::string abcLower = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const std::string haval(64, 'a');
  using K = ChecksumLine::Kind;
  // One parse case. The -a algorithm decides only lines without their own tag, and the last three
  // fields are checked only for kEntry results.
  struct Case {
    std::string line;
    const char* algorithm;  // the -a algorithm
    K kind;
    // The canonical name the entry reports, such as "SHA1" for an -a of "sha1", or "Haval" for a
    // HAVAL tag.
    const char* lineAlgorithm = "";
    std::string name = "";   // the name to open
    std::string shown = "";  // the name as written
  };
  // The entries cover plain and "$" digests, the coreutils " *" marker with a trailing CR, names
  // with blanks, BSD "TAG (name) = digest" lines whose tag overrides -a, and backslash-escaped
  // lines. For escaped lines, path gets \\, \n and \r decoded while shown keeps the written text
  // with its leading backslash. Malformed lines fail on digest length for the chosen hash, an
  // unknown tag, a single blank, no name, a non-hex digit, an unknown escape, or a BSD line
  // missing "=" or ")".
  const Case cases[] = {
      {"$"s + std::string(kAbcSha1) + "  abc.txt", "SHA1", K::kEntry, "SHA1", "abc.txt", "abc.txt"},
      {abcLower + "  abc.txt", "SHA1", K::kEntry, "SHA1", "abc.txt", "abc.txt"},
      {abcLower + " *abc.txt\r", "SHA1", K::kEntry, "SHA1", "abc.txt", "abc.txt"},
      {abcLower + "  名字 有空格 .txt", "RipeMD-160", K::kEntry, "RipeMD-160", "名字 有空格 .txt",
       "名字 有空格 .txt"},
      {"  "s + abcLower + "  a", "sha1", K::kEntry, "SHA1", "a", "a"},  // leading blanks
      {"SHA1 (a (1).txt) = "s + abcLower, "Haval", K::kEntry, "SHA1", "a (1).txt", "a (1).txt"},
      {"RIPEMD160 (x) = "s + std::string(kAbcRmd) + "\r", "Haval", K::kEntry, "RipeMD-160", "x", "x"},
      {"HAVAL (x) = "s + haval, "SHA1", K::kEntry, "Haval", "x", "x"},
      {"\\"s + abcLower + "  a\\\\b\\nc", "SHA1", K::kEntry, "SHA1", "a\\b\nc", "\\a\\\\b\\nc"},
      {"\\SHA1 (a\\rb) = "s + abcLower, "SHA1", K::kEntry, "SHA1", "a\rb", "\\a\\rb"},
      {abcLower + "  a\\b", "SHA1", K::kEntry, "SHA1", "a\\b", "a\\b"},  // unescaped: kept as is
      {"", "SHA1", K::kSkipped},
      {"\r", "SHA1", K::kSkipped},
      {"# a comment", "SHA1", K::kSkipped},
      // 40 digits never pass for a 64-digit hash, nor the reverse.
      {abcLower + "  abc.txt", "Haval", K::kMalformed},
      {haval + "  abc.txt", "SHA1", K::kMalformed},
      {"RIPEMD160 (x) = "s + haval, "Haval", K::kMalformed},
      {"SHA256 (x) = "s + abcLower, "SHA1", K::kMalformed},
      {"MD5 (x) = 900150983cd24fb0d6963f7d28e17f72", "SHA1", K::kMalformed},
      {abcLower + " abc.txt", "SHA1", K::kMalformed},  // one blank only
      {abcLower + "  ", "SHA1", K::kMalformed},        // no name
      {abcLower.substr(1) + "g  abc.txt", "SHA1", K::kMalformed},
      {"\\"s + abcLower + "  a\\tb", "SHA1", K::kMalformed},  // an escape that means nothing
      {"SHA1 (x) "s + abcLower, "SHA1", K::kMalformed},
      {"SHA1 (x = "s + abcLower, "SHA1", K::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ChecksumLine line = ParseChecksumLine(c.line, c.algorithm);
    ASSERT_EQ(line.kind, c.kind);
    // Skipped and malformed lines carry no entry, so only their kind is checked.
    if (c.kind != K::kEntry) continue;
    EXPECT_EQ(line.entry.algorithm, c.lineAlgorithm);
    EXPECT_EQ(line.entry.path, c.name);
    EXPECT_EQ(line.entry.shown, c.shown);
    // Whatever the line's case or '$', the digest is stored as '$' plus upper-case hex only.
    EXPECT_EQ(line.entry.digest.front(), '$');
    EXPECT_EQ(line.entry.digest.find_first_not_of("$0123456789ABCDEF"), std::string::npos);
  }
}

TEST(Checksum, LinesWrittenReadBack) {
  // Each name holds something that tests escaping: blanks, non-ASCII, a backslash, a newline, a
  // CR, or two backslashes.
  for (const char* name : {"plain.txt", "带 空格.txt", "a\\b", "line\nfeed", "cr\r", "\\\\"}) {
    const std::string line = ChecksumLineOf(std::string("$") + kAbcSha1, name);
    // A raw newline in a name would split the entry into two lines when the list is read back.
    EXPECT_EQ(line.find('\n'), std::string::npos) << name;
    const ChecksumLine back = ParseChecksumLine(line, "SHA1");
    ASSERT_EQ(back.kind, ChecksumLine::Kind::kEntry) << line;
    EXPECT_EQ(back.entry.path, name);
    EXPECT_EQ(back.entry.digest, std::string("$") + kAbcSha1);
  }
  // A name that needs no escape follows the digest after two blanks.
  EXPECT_EQ(ChecksumLineOf("$AB", "x y"), "$AB  x y");
  EXPECT_EQ(ChecksumLineOf("$AB", "a\\b\nc"), "\\$AB  a\\\\b\\nc");
}

// ParseExpectedDigest trims blanks, tabs and line ends and takes one optional '$' and either case.
// Anything else ends in Status::kRefused.
TEST(Checksum, ExpectedValues) {
  struct Case {
    const char* text;
    const char* algorithm;
    const char* digest;  // nullptr: refused
  };
  // The last refusal is 40 characters long, but two of them are "0x", which leaves 38 digits, so a
  // prefix cannot make up the count.
  const Case cases[] = {
      {"$A9993E364706816ABA3E25717850C26C9CD0D89D", "SHA1", "$A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {" \ta9993e364706816aba3e25717850c26c9cd0d89d \r\n", "SHA1",
       "$A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"$a9993E364706816aba3e25717850c26c9cd0d89D", "RipeMD-160",
       "$A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"A9993E364706816ABA3E25717850C26C9CD0D89D", "Haval", nullptr},  // 40 digits for a 64-digit hash
      {"$$A9993E364706816ABA3E25717850C26C9CD0D89D", "SHA1", nullptr},
      {"A9993E36 4706816ABA3E25717850C26C9CD0D89D", "SHA1", nullptr},
      {"0xA9993E364706816ABA3E25717850C26C9CD0D8", "SHA1", nullptr},
  };
  for (const Case& c : cases) {
    const Result<std::string> r = ParseExpectedDigest(c.algorithm, c.text);
    if (c.digest) {
      EXPECT_TRUE(r.Ok()) << c.text;
      EXPECT_EQ(r.value, c.digest);
    } else {
      EXPECT_EQ(r.status, Status::kRefused) << c.text;
    }
  }
  // The refusal text names the algorithm and the digit count it needs. The second case shows
  // "haval" written as "Haval" with 64 digits.
  EXPECT_EQ(ParseExpectedDigest("SHA1", " $1 ").text, "期望值不是有效的 SHA1 哈希值：应为 40 位十六进制数字");
  EXPECT_EQ(ParseExpectedDigest("haval", "1").text, "期望值不是有效的 Haval 哈希值：应为 64 位十六进制数字");
  // A blank value gets its own message instead of the length message.
  EXPECT_EQ(ParseExpectedDigest("SHA1", "  ").text, kNoExpectedDigest);
  EXPECT_EQ(ParseExpectedDigest("MD5", "00").status, Status::kRefused);
}

// Files a and b hold the same bytes, while c differs from them in one byte.
TEST(Checksum, ComparesTwoFiles) {
  TempDir dir;
  WriteFile(dir / "a", "abc");
  WriteFile(dir / "b", "abc");
  WriteFile(dir / "c", "abd");
  Result<Comparison> r = CompareFiles("SHA1", dir / "a", dir / "b");
  ASSERT_TRUE(r.Ok());
  EXPECT_TRUE(r.value.Equal());
  // first is the first file's digest in the stored '$' form.
  EXPECT_EQ(r.value.first, std::string("$") + kAbcSha1);
  r = CompareFiles("SHA1", dir / "a", dir / "c");
  ASSERT_TRUE(r.Ok());
  EXPECT_FALSE(r.value.Equal());
  // A missing first file and a missing second file give different texts, so a caller can tell
  // which side failed. An empty first name has a status of its own.
  EXPECT_EQ(CompareFiles("SHA1", dir / "missing", dir / "a").text, "无法打开文件");
  EXPECT_EQ(CompareFiles("SHA1", dir / "a", dir / "missing").text, kCannotOpenOther);
  EXPECT_EQ(CompareFiles("SHA1", dir / "a", "").text, kNoOtherName);
  EXPECT_EQ(CompareFiles("SHA1", "", dir / "a").status, Status::kNoInputName);

  // The helper's control stops the job at its first progress report, so even two tiny files end
  // Cancelled.
  test::StopAtFirstReport stopper;
  EXPECT_TRUE(CompareFiles("SHA1", dir / "a", dir / "b", stopper.Control()).Cancelled());
}

// A checksum file in a folder of its own that names files beside it.
class ChecksumFile : public ::testing::Test {
 protected:
  // Two files hold "abc", one is empty, and "changed" holds "abd", so its listed "abc" digest
  // fails.
  void SetUp() override {
    std::filesystem::create_directory(dir / "sums");
    WriteFile(dir / "abc.txt", "abc");
    WriteFile(dir / "空 格.txt", "abc");
    WriteFile(dir / "empty", "");
    WriteFile(dir / "changed", "abd");
  }
  // Rewrites list.sha1 in the test folder on each call, so one test can check several lists in
  // turn through the same path.
  std::string Sums(const std::string& text) {
    WriteFile(dir / "list.sha1", text);
    return dir / "list.sha1";
  }
  TempDir dir;
};

TEST_F(ChecksumFile, ChecksEveryFormAndReportsAsSha1sum) {
  const std::string abc = kAbcSha1;
  // The list covers a byte-order mark, CRLF ends, the coreutils '*' marker, a BSD tag, a mismatch,
  // a missing file and a folder. It also has an MD5 line that SHA1 cannot read, a blank line and a
  // comment that are skipped, and an absolute path on a last line with no line end.
  const std::string file = Sums("\xEF\xBB\xBF$"s + abc + "  abc.txt\r\n" +  // a byte-order mark, our form
                                "a9993e364706816aba3e25717850c26c9cd0d89d *空 格.txt\r\n" +  // coreutils
                                "SHA1 (empty) = " + kEmptySha1 + "\n" +                      // BSD
                                abc + "  changed\n" +                                        // wrong digest
                                abc + "  missing\n" +                                        // no such file
                                abc + "  sums\n" +                                           // a folder
                                "MD5 (abc.txt) = 900150983cd24fb0d6963f7d28e17f72\n" +       // not ours
                                "\n# done\n"s + abc + "  " + (dir / "abc.txt"));  // absolute, no line end
  std::vector<std::string> seen;
  const Result<ChecksumReport> r =
      CheckChecksumFile("SHA1", file, {}, [&](const CheckedFile& f) { seen.push_back(CheckLineOf(f)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  const std::vector<std::string> expected = {"abc.txt: OK",
                                             "空 格.txt: OK",
                                             "empty: OK",
                                             "changed: FAILED",
                                             "missing: FAILED open or read",
                                             "sums: FAILED open or read",
                                             (dir / "abc.txt") + ": OK"};
  EXPECT_EQ(seen, expected);
  // Only the MD5 line counts as malformed. The blank line and "# done" are skipped, not counted.
  EXPECT_EQ(r.value.malformed, 1u);
  // abc.txt, 空 格.txt, empty and the absolute path make four.
  EXPECT_EQ(r.value.Count(FileVerdict::kOk), 4u);
  EXPECT_FALSE(r.value.Passed());
  // files[4] is "missing". Its reason is the open-failure text, while its report line says only
  // "FAILED open or read".
  EXPECT_EQ(r.value.files[4].reason, "无法打开文件");
  // Seven files with four OK leaves three not passing: changed, missing and sums.
  EXPECT_EQ(ChecksumSummary(r.value), "7 个文件中 3 个未通过校验，1 行格式不正确");
  // The warnings give the malformed count, then split the three failures into two unreadable files
  // and one mismatch.
  EXPECT_EQ(ChecksumWarnings(r.value),
            (std::vector<std::string>{"警告：1 行格式不正确", "警告：2 个列出的文件无法读取",
                                      "警告：1 个计算出的校验和不匹配"}));
}

TEST_F(ChecksumFile, UntaggedLinesAreReadWithTheChosenHash) {
  // The same 40 digits are a SHA-1 value to SHA1 and a mismatch to RIPEMD-160;
  // to Haval they are no line at all.
  const std::string file = Sums(std::string(kAbcSha1) + "  abc.txt\n");
  EXPECT_TRUE(CheckChecksumFile("SHA1", file).value.Passed());
  // RIPEMD-160 also takes 40 digits, so the line is read and the file fails.
  EXPECT_EQ(CheckChecksumFile("RipeMD-160", file).value.Count(FileVerdict::kFailed), 1u);
  const Result<ChecksumReport> haval = CheckChecksumFile("Haval", file);
  ASSERT_TRUE(haval.Ok());
  // Haval needs 64 digits, so the line is malformed and no file is checked.
  EXPECT_TRUE(haval.value.files.empty());
  // With no file checked, the summary differs by cause. Here it points at the chosen algorithm,
  // while the junk list below reports its malformed line count.
  EXPECT_EQ(ChecksumSummary(haval.value), "没有找到格式正确的校验行，请检查所选的算法");
  EXPECT_EQ(ChecksumSummary(CheckChecksumFile("SHA1", file).value), "1 个文件全部通过校验");
  // Lines no hash reads are only counted.
  const Result<ChecksumReport> junk = CheckChecksumFile("SHA1", Sums("junk\n"));
  EXPECT_EQ(ChecksumSummary(junk.value), "没有找到格式正确的校验行，1 行格式不正确");
}

TEST_F(ChecksumFile, NamesAreRelativeToTheChecksumFilesFolder) {
  // The file beside the list has the same name, but its "abd" contents fail the listed "abc"
  // digest.
  WriteFile(dir / "sums/abc.txt", "abd");  // not this one
  WriteFile(dir / "sums/up.sha1", std::string(kAbcSha1) + "  ../abc.txt\n" + kAbcSha1 + "  abc.txt\n");
  const Result<ChecksumReport> r = CheckChecksumFile("SHA1", dir / "sums/up.sha1");
  ASSERT_TRUE(r.Ok());
  // "../abc.txt" resolves from sums/ to the passing file, while "abc.txt" resolves to sums/abc.txt
  // and fails. Both names resolve from the list's own folder.
  ASSERT_EQ(r.value.files.size(), 2u);
  EXPECT_EQ(r.value.files[0].verdict, FileVerdict::kOk);
  EXPECT_EQ(r.value.files[1].verdict, FileVerdict::kFailed);
}

TEST_F(ChecksumFile, AnOverlongLineIsOneMalformedLine) {
  // The list is a 200000-byte line, a valid line, then a 100000-byte tail with no line end.
  const std::string file =
      Sums(std::string(200000, 'a') + "\n" + kAbcSha1 + "  abc.txt\n" + std::string(100000, 'b'));
  const Result<ChecksumReport> r = CheckChecksumFile("SHA1", file);
  ASSERT_TRUE(r.Ok());
  // Each overlong run counts once as malformed, and the valid line between them is still checked.
  EXPECT_EQ(r.value.malformed, 2u);
  ASSERT_EQ(r.value.files.size(), 1u);
  EXPECT_EQ(r.value.files[0].verdict, FileVerdict::kOk);
}

TEST_F(ChecksumFile, PipesAndDevicesAreNotRead) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // opening it would wait for a writer
  // Reading /dev/zero would never reach an end.
  const std::string file = Sums(std::string(kAbcSha1) + "  fifo\n" + kAbcSha1 + "  /dev/zero\n");
  const Result<ChecksumReport> r = CheckChecksumFile("SHA1", file);
  ASSERT_TRUE(r.Ok());
  ASSERT_EQ(r.value.files.size(), 2u);
  for (const CheckedFile& f : r.value.files) {
    // Both names are refused as not regular files instead of being read.
    EXPECT_EQ(f.verdict, FileVerdict::kUnreadable);
    EXPECT_EQ(f.reason, kNotARegularFile);
  }
}

TEST_F(ChecksumFile, RefusalsAndStop) {
  EXPECT_EQ(CheckChecksumFile("SHA1", "").text, kNoChecksumName);
  EXPECT_EQ(CheckChecksumFile("SHA1", dir / "none").text, kCannotOpenChecksum);
  // A folder given as the list fails as an input that cannot be opened.
  EXPECT_EQ(CheckChecksumFile("SHA1", dir / "sums").status, Status::kCannotOpenInput);
  // MD5 is refused even for an empty list.
  EXPECT_EQ(CheckChecksumFile("MD5", Sums("")).status, Status::kRefused);

  const std::string line = std::string(kAbcSha1) + "  abc.txt\n";
  test::StopAtFirstReport stopper;
  // The list has three identical lines, so a full run would check three files.
  const Result<ChecksumReport> r = CheckChecksumFile("SHA1", Sums(line + line + line), stopper.Control());
  EXPECT_TRUE(r.Cancelled());
  // A cancelled result still holds the files checked so far, fewer than all three.
  EXPECT_LT(r.value.files.size(), 3u);
}

TEST(Checksum, FolderListingLeavesLinksOutAndSortsByBytes) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.Path() / "t" / "a" / "deep");
  fs::create_directories(dir.Path() / "t" / "b");
  WriteFile(dir / "t/a/deep/x", "1");
  WriteFile(dir / "t/a-c", "2");  // "-" sorts before "/"
  WriteFile(dir / "t/B", "3");    // upper case before lower
  WriteFile(dir / "t/b/名", "4");
  WriteFile(dir / "t/文", "6");  // bytes from 0x80 sort after ASCII
  WriteFile(dir / "t/z", "7");
  WriteFile(dir / "outside", "5");
  // Links to a file and to a folder are left out, so x is listed once, under a/deep, and outside
  // is never listed.
  fs::create_symlink(dir / "outside", dir.Path() / "t" / "link-to-file");
  fs::create_directory_symlink(dir.Path() / "t" / "a", dir.Path() / "t" / "link-to-folder");
  // The FIFO is not a regular file and is left out too.
  ASSERT_EQ(::mkfifo((dir / "t/fifo").c_str(), 0600), 0);

  // A trailing slash on the root must not change the listed paths.
  for (const std::string& root : {dir / "t", dir / "t/"}) {
    const Result<FolderListing> r = ListFilesBelow(root);
    ASSERT_TRUE(r.Ok()) << r.text;
    const std::string t = dir / "t/";
    // Paths are compared as whole byte strings, so "a-c" comes before everything under "a/".
    EXPECT_EQ(r.value.files,
              (std::vector<std::string>{t + "B", t + "a-c", t + "a/deep/x", t + "b/名", t + "z", t + "文"}));
    EXPECT_TRUE(r.value.errors.empty());
  }
  // A missing root counts as an input that cannot be opened, not as an empty listing.
  EXPECT_EQ(ListFilesBelow(dir / "none").status, Status::kCannotOpenInput);

  if (::geteuid() != 0) {  // root reads every folder
    // The unreadable subfolder becomes one entry in errors, with its path and the permission text,
    // while the listing as a whole still succeeds.
    fs::permissions(dir.Path() / "t" / "b", fs::perms::none);
    const Result<FolderListing> r = ListFilesBelow(dir / "t");
    // Permissions are restored before any ASSERT can leave the test, so TempDir can still remove
    // the folder.
    fs::permissions(dir.Path() / "t" / "b", fs::perms::owner_all);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.value.errors, std::vector<std::string>{(dir / "t/b") + ": 文件存取被拒"});
  }
}

}  // namespace
}  // namespace quelda::tools
