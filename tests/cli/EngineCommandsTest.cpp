// quelda-cli algorithms, encrypt, decrypt and hash through the real executable:
// exit codes, texts and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "crypto/Registry.h"
#include "tests/cli/RunCli.h"
#include "tools/Checksum.h"
#include "tools/Encryption.h"
#include "tools/FileHash.h"
#include "tools/Strength.h"

namespace quelda::cli {
namespace {

using test::Pattern;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using Outcome = test::CliResult;

class EngineCommands : public ::testing::Test {
 protected:
  // Runs quelda-cli in the test's folder, standard input from stdinBytes.
  Outcome Quelda(const std::vector<std::string>& args, const std::string& stdinBytes = "") {
    return test::RunCli(dir.Path(), args, stdinBytes);
  }

  TempDir dir;
};

TEST_F(EngineCommands, AlgorithmsListsTheRegistryInListOrder) {
  std::string expected = "ciphers:\n";
  for (const auto& c : crypto::Ciphers()) expected.append(c.name).append("\n");
  expected += "hashes:\n";
  for (const auto& h : crypto::Hashes()) expected.append(h.name).append("\n");
  const Outcome r = Quelda({"algorithms"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.out.rfind("ciphers:\nBlowfish\n", 0), 0u);
  EXPECT_NE(r.out.find("hashes:\nHaval\n"), std::string::npos);
}

TEST_F(EngineCommands, EncryptAndDecryptWithPassphraseFiles) {
  const std::string plain = Pattern(20000);
  WriteFile(dir / "plain", plain);
  WriteFile(dir / "pass", "密码\r\n");  // one trailing line end is dropped

  Outcome r = Quelda({"encrypt", "-c", "rIJNDAEL", "--passphrase-file", "pass", "plain", "enc"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No progress bar without a terminal; the strength of a passphrase that
  // one graphics card guesses within a year.
  EXPECT_EQ(r.err, tools::RatePassphrase("密码", {false, "Rijndael"}).text + "\n");
  EXPECT_NE(r.out.find("成功，文件已被加密！\n"), std::string::npos);
  EXPECT_NE(r.out.find("Rijndael>算法"), std::string::npos);

  // The same bytes as the library makes with the passphrase "密码".
  ASSERT_TRUE(tools::EncryptFile({"Rijndael", dir / "plain", dir / "ref", "密码"}).Ok());
  EXPECT_EQ(ReadFile(dir / "enc"), ReadFile(dir / "ref"));

  // Standard input, a plain "\n".
  r = Quelda({"decrypt", "-c", "Rijndael", "--passphrase-file", "-", "enc", "back"}, "密码\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "文件已被解密\n");
  EXPECT_EQ(ReadFile(dir / "back"), plain);

  // Only one line end is dropped: "密码\n" is another passphrase.
  r = Quelda({"decrypt", "-c", "Rijndael", "--passphrase-file", "-", "enc", "back"}, "密码\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "密码短语错误\n");
  EXPECT_EQ(ReadFile(dir / "back"), plain);  // the existing output is untouched
}

TEST_F(EngineCommands, AgeFilesAndUpgrade) {
  const std::string plain = Pattern(70000);
  WriteFile(dir / "plain", plain);
  WriteFile(dir / "pass", "密码 age\n");

  Outcome r = Quelda({"encrypt", "--format", "age", "--armor", "--work-factor", "10", "--passphrase-file",
                      "pass", "plain", "enc"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("成功，文件已被加密为 age 格式！\n"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(dir / "enc").starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"));
  // Recognised by its header: the cipher is not asked for.
  r = Quelda({"decrypt", "-c", "Twofish", "--passphrase-file", "pass", "enc", "back"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "age 文件已被解密\n");
  EXPECT_TRUE(ReadFile(dir / "back") == plain);

  ASSERT_EQ(Quelda({"encrypt", "-c", "Misty1", "--passphrase-file", "pass", "plain", "legacy"}).status, 0);
  r = Quelda({"upgrade", "-c", "misty1", "--work-factor", "10", "--passphrase-file", "pass", "legacy", "up"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("成功，文件已被转换为 age 格式！\n"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(dir / "up").starts_with("age-encryption.org/v1\n-> scrypt "));
  r = Quelda({"decrypt", "--passphrase-file", "pass", "up", "/dev/stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == plain);
  EXPECT_EQ(r.err, "age 文件已被解密\n");

  r = Quelda({"upgrade", "-c", "Rijndael", "--passphrase-file", "pass", "legacy", "up2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "密码短语错误\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "up2"));
}

// The strength warning follows a success, priced for the format and cipher.
TEST_F(EngineCommands, EncryptWarnsOfAPassphraseGuessedWithinAYear) {
  WriteFile(dir / "plain", "x");
  const struct {
    std::vector<std::string> format;
    std::string passphrase;
    bool warned;
  } cases[] = {
      {{"-c", "Rijndael"}, "Tr0ub4dor&3", true},
      {{"-c", "Blowfish"}, "Tr0ub4dor&3", true},
      {{"--format", "age", "--work-factor", "18"}, "Tr0ub4dor&3", false},
      {{"--format", "age", "--work-factor", "18"}, "Qelda2024!", true},
      {{"-c", "Rijndael"}, "vX9#qL2!mZ7@wR4$kT8^", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.back() + " " + c.passphrase);
    std::vector<std::string> args{"encrypt"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.insert(args.end(), {"--passphrase-file", "-", "plain", "enc"});
    const Outcome r = Quelda(args, c.passphrase);
    ASSERT_EQ(r.status, 0) << r.err;
    const tools::Protection p{c.format[0] == "--format", c.format[1],
                              c.format.size() > 2 ? std::stoi(c.format[3]) : 18};
    EXPECT_EQ(r.err, c.warned ? tools::RatePassphrase(c.passphrase, p).text + "\n" : "");
  }
}

TEST_F(EngineCommands, DefaultCipherIsBlowfish) {
  WriteFile(dir / "plain", "some text");
  ASSERT_EQ(Quelda({"encrypt", "--passphrase-file", "-", "plain", "enc"}, "").status, 0);
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "plain", dir / "ref", ""}).Ok());
  EXPECT_EQ(ReadFile(dir / "enc"), ReadFile(dir / "ref"));
}

TEST_F(EngineCommands, ExitCodesAndMessages) {
  WriteFile(dir / "plain", "data");
  WriteFile(dir / "short", "0123456789");
  WriteFile(dir / "out", "keep");
  // clang-format off
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // expected start of standard error ("" = anything)
  } cases[] = {
      {{"--help"}, "", 0, ""},
      {{"encrypt", "--help"}, "", 0, ""},
      {{"hash", "--help"}, "", 0, ""},
      {{}, "", 2, ""},
      {{"frobnicate"}, "", 2, ""},
      {{"encrypt", "plain"}, "", 2, ""},
      {{"encrypt", "--bogus", "plain", "x"}, "", 2, ""},
      {{"encrypt", "-c", "DES", "--passphrase-file", "-", "plain", "x"}, "", 2, ""},
      {{"hash", "-a", "MD5", "plain"}, "", 2, ""},
      {{"hash"}, "", 2, ""},
      // No terminal to ask and no --passphrase-file.
      {{"encrypt", "plain", "x"}, "", 2, "quelda-cli: "},
      {{"decrypt", "plain", "x"}, "", 2, "quelda-cli: "},
      {{"encrypt", "--passphrase-file", "-", "plain", "plain"}, "", 1, "输出文件名 不能与 输入文件名 相同\n"},
      {{"encrypt", "--passphrase-file", "-", "plain", "./plain"}, "", 1, "输出文件名 不能与 输入文件名 相同\n"},
      {{"encrypt", "--passphrase-file", "-", "missing", "x"}, "", 1, "无法打开输入文件\n"},
      {{"encrypt", "--passphrase-file", "-", "plain", "no/such/x"}, "", 1, "无法打开输出文件\n"},
      {{"encrypt", "--passphrase-file", "-", "plain", "x"}, "😀", 1, "密码短语含有 GBK 无法表示的字符\n"},
      {{"encrypt", "--passphrase-file", "nopass", "plain", "x"}, "", 1, ""},
      {{"decrypt", "--passphrase-file", "-", "short", "out"}, "", 1, "读取超过文件尾.\n"},
      {{"encrypt", "--passphrase-file", "-", "plain", "/dev/full"}, "", 1, "磁盘已满.\n"},
      // The age format: no cipher, no empty passphrase; its options only with it.
      {{"encrypt", "--format", "age", "-c", "Rijndael", "--passphrase-file", "-", "plain", "x"}, "p", 2, ""},
      {{"encrypt", "--armor", "--passphrase-file", "-", "plain", "x"}, "p", 2, ""},
      {{"encrypt", "--work-factor", "12", "--passphrase-file", "-", "plain", "x"}, "p", 2, ""},
      {{"encrypt", "--format", "age", "--work-factor", "23", "--passphrase-file", "-", "plain", "x"}, "p", 2, ""},
      {{"encrypt", "--format", "zip", "--passphrase-file", "-", "plain", "x"}, "p", 2, ""},
      {{"encrypt", "--format", "age", "--passphrase-file", "-", "plain", "x"}, "", 1,
       "age 格式不接受空的密码短语\n"},
      {{"upgrade", "--passphrase-file", "-", "plain", "x"}, "p", 2, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const Outcome r = Quelda(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << line;
    if (c.status == 0) {
      EXPECT_NE(r.out.find("Usage:"), std::string::npos) << line;
    }
    if (c.status == 2) {
      EXPECT_NE(r.err, "") << line;
    }
  }
  // Nothing was created or changed by the failures.
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  EXPECT_EQ(ReadFile(dir / "plain"), "data");
  EXPECT_EQ(ReadFile(dir / "out"), "keep");
  EXPECT_EQ(dir.Count(), 3u);

  const Outcome v = Quelda({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("3.3"), std::string::npos);
}

TEST_F(EngineCommands, HashPrintsOneLinePerFile) {
  WriteFile(dir / "abc", "abc");
  WriteFile(dir / "big", Pattern(3 * 8192 + 1));
  Outcome r = Quelda({"hash", "-a", "sha1", "abc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "$A9993E364706816ABA3E25717850C26C9CD0D89D  abc\n");

  // The default is Haval; a missing file fails the run but not the others.
  r = Quelda({"hash", "abc", "missing", "big"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, tools::HashFile("Haval", dir / "abc").value + "  abc\n" +
                       tools::HashFile("Haval", dir / "big").value + "  big\n");
  EXPECT_EQ(r.err, "missing: 无法打开文件\n");
}

TEST_F(EngineCommands, HashExpectAndCompareExitByTheVerdict) {
  WriteFile(dir / "abc", "abc");
  WriteFile(dir / "abc2", "abc");
  WriteFile(dir / "abd", "abd");
  const std::string line = "$A9993E364706816ABA3E25717850C26C9CD0D89D  abc\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--expect", " a9993e364706816aba3e25717850c26c9cd0d89d ", "abc"}, 0, line, "abc: 与期望值一致\n"},
      {{"--expect", "$A9993E364706816ABA3E25717850C26C9CD0D89D", "abc"}, 0, line, "abc: 与期望值一致\n"},
      {{"--expect", "$A9993E364706816ABA3E25717850C26C9CD0D89E", "abc"}, 1, line, "abc: 与期望值不一致\n"},
      {{"--expect", "A9993E", "abc"}, 1, "", "期望值不是有效的 SHA1 哈希值：应为 40 位十六进制数字\n"},
      {{"--expect", "A9993E364706816ABA3E25717850C26C9CD0D89D", "missing"}, 1, "", "missing: 无法打开文件\n"},
      {{"--compare", "abc", "abc2"},
       0,
       line + "$A9993E364706816ABA3E25717850C26C9CD0D89D  abc2\n",
       "两个文件的哈希值一致\n"},
      {{"--compare", "abc", "abd"},
       1,
       line + "$CB4CC28DF0FDBE0ECF9D9662E294B118092A5735  abd\n",
       "两个文件的哈希值不一致\n"},
      {{"--compare", "missing", "abc"}, 1, line, "missing: 无法打开文件\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"hash", "-a", "SHA1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Quelda(args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  EXPECT_EQ(Quelda({"hash", "--compare", "abc"}).status, 2);
  EXPECT_EQ(Quelda({"hash", "--expect", "00", "abc", "abd"}).status, 2);
  EXPECT_EQ(Quelda({"hash", "--check", "--compare", "abc", "abd"}).status, 2);
}

TEST_F(EngineCommands, HashCheckFollowsSha1sum) {
  std::filesystem::create_directory(dir / "files");
  WriteFile(dir / "files/abc", "abc");
  WriteFile(dir / "files/名 字.txt", "abc");
  WriteFile(dir / "files/changed", "abd");
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  WriteFile(dir / "files/list", abc + "  abc\r\n" + abc + " *名 字.txt\r\n" + "$" + abc + "  changed\n" +
                                    "SHA1 (abc) = " + abc + "\n" +
                                    "MD5 (abc) = 900150983cd24fb0d6963f7d28e17f72\n" + abc + "  missing\n");
  Outcome r = Quelda({"hash", "--check", "-a", "sha1", "files/list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "abc: OK\n名 字.txt: OK\nchanged: FAILED\nabc: OK\nmissing: FAILED open or read\n");
  EXPECT_EQ(r.err,
            "missing: 无法打开文件\n警告：1 行格式不正确\n警告：1 个列出的文件无法读取\n"
            "警告：1 个计算出的校验和不匹配\n");

  // All good: status 0, and a malformed line is only a warning.
  WriteFile(dir / "good", abc + "  files/abc\nnonsense\n");
  r = Quelda({"hash", "-c", "-a", "SHA1", "good"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "files/abc: OK\n");
  EXPECT_EQ(r.err, "警告：1 行格式不正确\n");

  // Read with the default, Haval, 40 digits are no line at all: nothing is
  // checked, which fails.
  r = Quelda({"hash", "-c", "good"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "good: 没有找到格式正确的校验行\n这些行的哈希值适合另一种算法，请用 -a 选择\n");

  // "-" reads standard input, names relative to the working folder.
  r = Quelda({"hash", "-c", "-a", "SHA1", "-"}, abc + "  files/abc\n" + abc + "  abc\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "files/abc: OK\nabc: FAILED open or read\n");
  r = Quelda({"hash", "-c", "-"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "标准输入: 没有找到格式正确的校验行\n");

  r = Quelda({"hash", "-c", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "none: 无法打开校验文件\n");
}

TEST_F(EngineCommands, HashRecursiveReadsBackWithCheck) {
  namespace fs = std::filesystem;
  fs::create_directories(dir.Path() / "tree" / "sub");
  fs::create_directories(dir.Path() / "tree" / "空 格");
  WriteFile(dir / "tree/b", "1");
  WriteFile(dir / "tree/sub/a", "2");
  WriteFile(dir / "tree/空 格/c", "3");
  WriteFile(dir / "tree/back\\slash", "4");
  fs::create_symlink("b", dir.Path() / "tree" / "link");

  Outcome r = Quelda({"hash", "-r", "-a", "RipeMD-160", "tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names = {"tree/b", "tree/back\\slash", "tree/sub/a", "tree/空 格/c"};
  std::string expected;
  for (const std::string& name : names)
    expected += tools::ChecksumLineOf(tools::HashFile("RipeMD-160", dir / name).value, name) + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.out.find("link"), std::string::npos);
  WriteFile(dir / "tree.sums", r.out);

  r = Quelda({"hash", "-c", "-a", "RipeMD-160", "tree.sums"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tree/b: OK\n\\tree/back\\\\slash: OK\ntree/sub/a: OK\ntree/空 格/c: OK\n");

  WriteFile(dir / "tree/sub/a", "changed");
  r = Quelda({"hash", "-c", "-a", "RipeMD-160", "tree.sums"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("tree/sub/a: FAILED\n"), std::string::npos);
}

// Stopped by a signal midway, encrypt and decrypt leave the folder as it was
// (an existing output unchanged, no new output, no temporary file) and exit
// with 128 + the signal's number. The input is a FIFO this test holds open
// and keeps feeding, so the run can only end through the stop.
TEST_F(EngineCommands, StopSignalMidwayLeavesTheFolderAsItWas) {
  QUELDA_SKIP_UNLESS_ROOT();
  const test::IgnoreSigpipe ignore;
  WriteFile(dir / "pass", "p");
  const std::string plain = Pattern(4 * 8192);
  WriteFile(dir / "plain", plain);
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "plain", dir / "enc", "p"}).Ok());
  const std::string enc = ReadFile(dir / "enc");
  WriteFile(dir / "existing", "precious");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = test::Listing(dir.Path());

  const struct {
    const char* command;
    int signo;
    const char* output;
    const std::string& input;
  } cases[] = {
      {"encrypt", SIGINT, "existing", plain},
      {"encrypt", SIGTERM, "new", plain},
      {"decrypt", SIGTERM, "existing", enc},
      {"decrypt", SIGINT, "new", enc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " -> " + c.output + ", signal " + std::to_string(c.signo));
    test::CliProcess cli(dir.Path(), {c.command, "--passphrase-file", "pass", "fifo", c.output});
    const int fifo = cli.OpenFifoForWriting(dir / "fifo");
    ASSERT_GE(fifo, 0) << cli.Wait().err;
    ASSERT_TRUE(test::WriteAll(fifo, c.input.substr(0, 32 + 3 * 8192)));
    ASSERT_NE(cli.OutputBeingWritten(8192), "");
    cli.Signal(c.signo);
    const std::string more(8192, 'x');
    for (int i = 0; i < 32768 && test::WriteAll(fifo, more); ++i) {
    }
    ::close(fifo);
    const test::CliResult r = cli.Wait();
    EXPECT_EQ(r.status, 128 + c.signo) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::Listing(dir.Path()), before);
    EXPECT_EQ(ReadFile(dir / "existing"), "precious");
  }
}

// An output naming standard output is written through the descriptor the
// shell opened (appending, as ">>" asked), never replaced; the success text
// goes to standard error, away from the data.
TEST_F(EngineCommands, StandardOutputAsOutputIsAStreamNotAFileToReplace) {
  WriteFile(dir / "pass", "p");
  WriteFile(dir / "plain", Pattern(10000));
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "plain", dir / "ref", "p"}).Ok());
  const std::string enc = ReadFile(dir / "ref");
  const std::string collected = dir / "collected";
  WriteFile(collected, "head");
  struct stat before {};
  ASSERT_EQ(::stat(collected.c_str(), &before), 0);
  std::string expected = "head";
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const int out = ::open(collected.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(out, 0);
    test::CliProcess cli(dir.Path(), {"encrypt", "--passphrase-file", "pass", "plain", name}, "", out);
    ::close(out);
    const test::CliResult r = cli.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("成功，文件已被加密！"), std::string::npos) << r.err;
    expected += enc;
    EXPECT_EQ(ReadFile(collected), expected);
  }
  struct stat after {};
  ASSERT_EQ(::stat(collected.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Whatever a command prints, it checks that it arrived: standard output on
// a full device is a failure with a message, not a silent success.
TEST_F(EngineCommands, StandardOutputThatCannotBeWrittenIsAFailure) {
  WriteFile(dir / "file", "data");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"hash", "file"}, {"algorithms"}, {"password"}, {"random"}, {"--help"}}) {
    SCOPED_TRACE(args[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    test::CliProcess cli(dir.Path(), args, "", full);
    ::close(full);
    const test::CliResult r = cli.Wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "无法写入标准输出. 磁盘已满.\n");
  }
}

// Plaintext being decrypted is readable by its owner only, and even a kill
// that nothing can catch leaves no file of it behind.
TEST_F(EngineCommands, DecryptKilledMidwayLeavesNoPlaintextBehind) {
  QUELDA_SKIP_UNLESS_ROOT();
  const test::IgnoreSigpipe ignore;
  WriteFile(dir / "pass", "p");
  WriteFile(dir / "plain", Pattern(4 * 8192));
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "plain", dir / "enc", "p"}).Ok());
  const std::string enc = ReadFile(dir / "enc");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = test::Listing(dir.Path());

  test::CliProcess cli(dir.Path(), {"decrypt", "--passphrase-file", "pass", "fifo", "out"});
  const int fifo = cli.OpenFifoForWriting(dir / "fifo");
  ASSERT_GE(fifo, 0) << cli.Wait().err;
  ASSERT_TRUE(test::WriteAll(fifo, enc.substr(0, 32 + 3 * 8192)));
  const std::string written = cli.OutputBeingWritten(8192);
  ASSERT_NE(written, "");
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  cli.Signal(SIGKILL);
  ::close(fifo);
  EXPECT_EQ(cli.Wait().status, -1);
  EXPECT_EQ(test::Listing(dir.Path()), before);
}

// An output that holds a secret (a decrypted file, a saved password) over a
// file another user made first belongs to the user running quelda-cli and
// is readable by that user only: it takes none of the old file's owner,
// group, mode or ACL. A ciphertext keeps them, as every output without a
// secret does.
TEST_F(EngineCommands, SecretOutputsOverAnotherUsersFileAreTheUsersAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a file of another user needs root";
  }
  WriteFile(dir / "pass", "p");
  WriteFile(dir / "plain", "plaintext");
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "plain", dir / "enc", "p"}).Ok());
  // An access ACL (version 2): owner rw, user 1234 r, group r, mask r, others rw.
  std::string acl("\x02\0\0\0", 4);
  for (const auto& [tag, perm, id] : std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>{
           {0x01, 6, ~0u}, {0x02, 4, 1234}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 6, ~0u}}) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    acl.append(reinterpret_cast<const char*>(&id), 4);
  }
  const struct {
    std::vector<std::string> args;
    bool secret;
  } cases[] = {
      {{"decrypt", "--passphrase-file", "pass", "enc", "theirs"}, true},
      {{"password", "-o", "theirs"}, true},
      {{"encrypt", "--passphrase-file", "pass", "plain", "theirs"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string theirs = dir / "theirs";
    WriteFile(theirs, "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    const bool withAcl =
        ::setxattr(theirs.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    const mode_t before = st.st_mode & 07777;  // the ACL's mask is the group's bits
    const Outcome r = Quelda(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.secret ? 0u : 65534u);
    EXPECT_EQ(st.st_gid, c.secret ? 0u : 65534u);
    EXPECT_EQ(st.st_mode & 07777, c.secret ? 0600u : before);
    if (withAcl) {
      EXPECT_EQ(::getxattr(theirs.c_str(), "system.posix_acl_access", nullptr, 0) >= 0, !c.secret);
    }
    std::filesystem::remove(theirs);
  }
}

// A passphrase file is read up to 64 KiB: a larger one, or an endless one,
// is refused with a message, and nothing is written.
TEST_F(EngineCommands, PassphraseFileIsReadUpTo64KiB) {
  WriteFile(dir / "plain", "text");
  WriteFile(dir / "limit", std::string(64 * 1024, 'p'));
  WriteFile(dir / "big", std::string(64 * 1024 + 1, 'p'));
  const struct {
    std::string file;
    bool ok;
  } cases[] = {{"limit", true}, {"big", false}, {"/dev/zero", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(dir / "enc");
    const Outcome r = Quelda({"encrypt", "--passphrase-file", c.file, "plain", "enc"});
    EXPECT_EQ(r.status, c.ok ? 0 : 1) << r.err;
    EXPECT_EQ(std::filesystem::exists(dir / "enc"), c.ok);
    EXPECT_EQ(r.err, c.ok ? tools::RatePassphrase(std::string(100, 'p'), {}).text + "\n"
                          : "密码短语文件 " + c.file + " 超过 64 KiB，不是密码短语\n");
  }
}

// The process holds a passphrase: it allows itself no core dump, whatever
// limit it was started with.
TEST_F(EngineCommands, NoCoreDumpWhileASecretIsInMemory) {
  WriteFile(dir / "plain", "text");
  ASSERT_EQ(::mkfifo((dir / "pass").c_str(), 0600), 0);
  rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
  rlimit allowed = before;
  allowed.rlim_cur = before.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &allowed), 0);
  test::CliProcess cli(dir.Path(), {"encrypt", "--passphrase-file", "pass", "plain", "enc"});
  ::setrlimit(RLIMIT_CORE, &before);
  const int pass = cli.OpenFifoForWriting(dir / "pass");
  ASSERT_GE(pass, 0) << cli.Wait().err;
  std::ifstream limits("/proc/" + std::to_string(cli.Pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && !line.starts_with("Max core file size")) {
  }
  std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, "0") << line;
  EXPECT_EQ(hard, "0") << line;
  ASSERT_TRUE(test::WriteAll(pass, "p\n"));
  ::close(pass);
  EXPECT_EQ(cli.Wait().status, 0);
}

// Standard output a pipe nobody reads any more: the failing write is
// reported and the exit status is that of SIGPIPE, 141; the program is not
// killed by it.
TEST_F(EngineCommands, AClosedPipeOnStandardOutputEndsWithTheSigpipeStatus) {
  WriteFile(dir / "pass", "p");
  WriteFile(dir / "plain", Pattern(20000));
  WriteFile(dir / "big", Pattern(std::size_t{3} << 20));
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "big", dir / "big.enc", "p"}).Ok());
  const std::string failed = "Ｉ/Ｏ错误32！.\n";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> err;  // what may be said
  } cases[] = {
      {{"encrypt", "--passphrase-file", "pass", "plain", "/dev/stdout"}, {failed}},
      {{"hash", "plain"}, {""}},  // the digest line is lost
      // Large enough to be written behind, on a thread of its own: the
      // stop the signal makes may be seen before the failed write.
      {{"encrypt", "--passphrase-file", "pass", "big", "/dev/stdout"}, {failed, ""}},
      {{"decrypt", "--passphrase-file", "pass", "big.enc", "/dev/stdout"}, {failed, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::close(pipeFds[0]);  // closed before the program starts: every write fails
    test::CliProcess cli(dir.Path(), c.args, "", pipeFds[1]);
    ::close(pipeFds[1]);
    const test::CliResult r = cli.Wait();
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_NE(std::find(c.err.begin(), c.err.end(), r.err), c.err.end()) << r.err;
  }
}

// One stop signal ends a command within a second, whatever it waits on: a
// FIFO with no writer or no reader (in open), a quiet input pipe, an output
// pipe nobody reads (written directly or behind, on a thread), a slow
// source for append. It leaves nothing behind and says nothing.
TEST_F(EngineCommands, OneStopSignalEndsEveryWaitWithinASecond) {
  const test::IgnoreSigpipe ignore;
  WriteFile(dir / "pass", "p");
  WriteFile(dir / "plain", Pattern(200000));  // more than a pipe holds, read in one chunk
  WriteFile(dir / "big", Pattern(std::size_t{3} << 20));
  WriteFile(dir / "target", "target");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = test::Listing(dir.Path());
  enum class Peer { kNone, kQuietInput, kUnreadOutput, kSlowFifoWriter };
  const struct {
    std::vector<std::string> args;
    Peer peer;
  } cases[] = {
      {{"hash", "fifo"}, Peer::kNone},
      {{"password", "-o", "fifo"}, Peer::kNone},
      {{"hash", "/dev/stdin"}, Peer::kQuietInput},
      {{"encrypt", "--passphrase-file", "pass", "/dev/stdin", "out"}, Peer::kQuietInput},
      {{"encrypt", "--passphrase-file", "-", "plain", "out"}, Peer::kQuietInput},
      {{"encrypt", "--passphrase-file", "pass", "plain", "/dev/stdout"}, Peer::kUnreadOutput},
      {{"encrypt", "--passphrase-file", "pass", "big", "/dev/stdout"}, Peer::kUnreadOutput},
      {{"append", "target", "fifo"}, Peer::kSlowFifoWriter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2] + " " + c.args.back());
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int in = c.peer == Peer::kQuietInput ? pipeFds[0] : -1;
    const int out = c.peer == Peer::kUnreadOutput ? pipeFds[1] : -1;
    test::CliProcess cli(dir.Path(), c.args, "", out, in);
    int writer = -1;
    if (c.peer == Peer::kSlowFifoWriter) {
      writer = cli.OpenFifoForWriting(dir / "fifo");
      ASSERT_GE(writer, 0) << cli.Wait().err;
      ASSERT_TRUE(test::WriteAll(writer, "slow"));
    }
    ASSERT_TRUE(cli.WaitsSomewhere()) << cli.Wait().err;
    cli.Signal(SIGTERM);
    EXPECT_TRUE(cli.EndsWithin(std::chrono::seconds(1)));
    const test::CliResult r = cli.Wait();
    if (writer >= 0) ::close(writer);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::Listing(dir.Path()), before);
    EXPECT_EQ(ReadFile(dir / "target"), "target");
  }
}

// A standard stream closed when the program starts is never one of its own
// files or pipes: reading it fails at once and writes nothing, writing it
// is a write error, and both exit 1.
TEST_F(EngineCommands, ClosedStandardStreamsStayClosed) {
  WriteFile(dir / "pass", "p");
  WriteFile(dir / "plain", "plain");
  const std::vector<std::string> before = test::Listing(dir.Path());
  const struct {
    int closed;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {0, {"encrypt", "--passphrase-file", "-", "plain", "out"}, "无法读取密码短语文件 -: Ｉ/Ｏ错误9！.\n"},
      {0, {"encrypt", "--passphrase-file", "pass", "/dev/stdin", "out"}, "无法打开输入文件\n"},
      {0, {"hash", "/dev/stdin"}, "/dev/stdin: 无法打开文件\n"},
      {0, {"hash", "/dev/fd/0"}, "/dev/fd/0: 无法打开文件\n"},
      {1, {"password"}, "无法写入标准输出. Ｉ/Ｏ错误9！.\n"},
      {1, {"hash", "plain"}, "无法写入标准输出. Ｉ/Ｏ错误9！.\n"},
      {1, {"encrypt", "--passphrase-file", "pass", "plain", "/dev/stdout"}, "Ｉ/Ｏ错误9！.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.closed) + ": " + c.args[0] + " " + c.args.back());
    test::CliProcess cli(dir.Path(), c.args, "", -1, -1, c.closed);
    ASSERT_TRUE(cli.EndsWithin(std::chrono::seconds(5)));
    const test::CliResult r = cli.Wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(test::Listing(dir.Path()), before);
  }
}

// On a terminal the passphrase is asked twice without echo, and the two
// must match.
TEST_F(EngineCommands, PassphraseFromTheTerminal) {
  WriteFile(dir / "plain", "terminal");
  // Answers each passphrase prompt with the next line of `typed`.
  auto onTerminal = [&](const std::vector<std::string>& args, const std::string& typed) {
    std::size_t sent = 0;
    int prompts = 0;
    const test::TerminalResult r = test::RunOnTerminal(dir.Path(), args, [&](const std::string& screen) {
      int seen = 0;
      for (std::size_t at = 0; (at = screen.find("密码短语: ", at)) != std::string::npos; ++at) ++seen;
      std::string answer;
      while (prompts < seen && sent < typed.size()) {
        const std::size_t eol = typed.find('\n', sent) + 1;
        answer += typed.substr(sent, eol - sent);
        sent = eol;
        ++prompts;
      }
      return answer;
    });
    return std::make_pair(r.status, r.screen);
  };


  auto [status, screen] = onTerminal({"encrypt", "plain", "enc"}, "hidden\nhidden\n");
  EXPECT_EQ(status, 0) << screen;
  EXPECT_EQ(screen.find("hidden"), std::string::npos) << screen;  // never echoed
  ASSERT_TRUE(tools::EncryptFile({"Blowfish", dir / "plain", dir / "ref", "hidden"}).Ok());
  EXPECT_EQ(ReadFile(dir / "enc"), ReadFile(dir / "ref"));

  std::tie(status, screen) = onTerminal({"encrypt", "plain", "enc2"}, "one\ntwo\n");
  EXPECT_EQ(status, 1) << screen;
  EXPECT_FALSE(std::filesystem::exists(dir / "enc2"));

  std::tie(status, screen) = onTerminal({"decrypt", "enc", "back"}, "hidden\n");
  EXPECT_EQ(status, 0) << screen;
  EXPECT_EQ(ReadFile(dir / "back"), "terminal");

  // "-" on a terminal is somebody typing: asked without echo too.
  std::filesystem::remove(dir / "back");
  std::tie(status, screen) = onTerminal({"decrypt", "--passphrase-file", "-", "enc", "back"}, "hidden\n");
  EXPECT_EQ(status, 0) << screen;
  EXPECT_EQ(screen.find("hidden"), std::string::npos) << screen;
  EXPECT_EQ(ReadFile(dir / "back"), "terminal");
}

// Ctrl-C at a passphrase prompt ends the command as a stop: status 130, no
// output file, no usage message.
TEST_F(EngineCommands, CtrlCAtThePassphrasePromptStopsTheCommand) {
  WriteFile(dir / "plain", "terminal");
  bool sent = false;
  const test::TerminalResult r =
      test::RunOnTerminal(dir.Path(), {"encrypt", "plain", "enc"}, [&](const std::string& screen) -> std::string {
        if (sent || screen.find("密码短语: ") == std::string::npos) return "";
        sent = true;
        return "half\x03";  // typed, then the interrupt character
      });
  EXPECT_TRUE(sent);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.screen;
  EXPECT_EQ(r.screen.find("quelda-cli:"), std::string::npos) << r.screen;
  EXPECT_FALSE(std::filesystem::exists(dir / "enc"));
}

// A signal that ends the program (or stops it) while the passphrase prompt
// has echo off gives the terminal its echo back first. The test holds the
// terminal open as a shell does, so its settings outlive the program.
TEST_F(EngineCommands, SignalAtThePassphrasePromptGivesTheEchoBack) {
  WriteFile(dir / "plain", "terminal");
  for (const int signo : {SIGQUIT, SIGINT}) {
    SCOPED_TRACE(signo);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(master);
      if (::login_tty(slave) != 0) ::_exit(121);
      test::ExecCli(dir.Path(), {"encrypt", "plain", "enc"});
    }
    std::string screen;
    bool sent = false;
    while (!sent) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
      if (screen.find("密码短语: ") != std::string::npos) {
        termios t {};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_EQ(t.c_lflag & ECHO, 0u);  // the prompt hides what is typed
        ::kill(pid, signo);
        sent = true;
      }
    }
    EXPECT_TRUE(sent) << screen;
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    termios t {};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    ::close(slave);
    ::close(master);
  }
}

}  // namespace
}  // namespace quelda::cli
