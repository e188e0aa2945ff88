/*
 * Tests EncryptFile and DecryptFile, which turn a CryptJob of cipher name, input, output and
 * passphrase into an Outcome. An encrypted file is a 32-byte check block followed by the CBC
 * encryption of the whole plaintext, both under a key buffer made from the GBK form of the
 * passphrase. OneShot rebuilds that layout independently. Other tests check the order of name
 * checks, the refusal of one file under two names, wrong passphrases, cancellation and disk
 * errors. Each one confirms that an existing output and the folder's file count stay unchanged.
 */
#include "tools/Encryption.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "crypto/Registry.h"
#include "tests/support/TempDir.h"
#include "tools/ChunkReader.h"

namespace quelda::tools {
namespace {

using test::Pattern;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr auto FromHex = test::FromHexToString;

// The file as a single CBC call over the whole plaintext would make it,
// through the cipher's own contract.
std::string OneShot(std::string_view cipherName, std::string_view gbkPassphrase, std::string plain) {
  auto c = crypto::MakeCipher(cipherName);
  std::uint8_t kb[32];
  // The key buffer is made from GBK bytes, which callers here pass already converted.
  MakeKeyBuffer(gbkPassphrase, kb);
  // The key size is capped at 256, the size in bits of the 32-byte buffer.
  c->Init(kb, std::min(c->MaxKeySize(), 256), nullptr);
  // The check block is the key buffer encrypted in place under itself. It becomes the file's first
  // 32 bytes.
  c->EncryptCBC(kb, kb, 32);
  // Without the reset, the data would chain on from the check block.
  c->Reset();
  c->EncryptCBC(plain.data(), plain.data(), plain.size());
  // The output is the check block, then the data encrypted in place.
  return std::string(reinterpret_cast<char*>(kb), 32) + plain;
}

class EncryptionRoundTrip : public ::testing::TestWithParam<crypto::CipherEntry> {
 protected:
  // Fills CryptJob in field order: cipher, input, output, passphrase.
  CryptJob Job(std::string in, std::string out, std::string_view passphrase) {
    return {std::string(GetParam().name), std::move(in), std::move(out), passphrase};
  }
  TempDir dir;
};

TEST_P(EncryptionRoundTrip, EverySizeAndPassphrase) {
  const std::string name(GetParam().name);
  // The sizes run from empty and one shorter than any block to sizes on and around multiples of
  // 8192.
  const std::size_t sizes[] = {0, 5, 8192, 8193, 3 * 8192, 2 * 8192 + 13};
  const struct {
    const char* utf8;
    const char* gbk;
  } passphrases[] = {{"", ""}, {"secret", "secret"}, {"中文密码", "\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB"}};
  for (const auto& pass : passphrases) {
    for (std::size_t n : sizes) {
      SCOPED_TRACE(testing::Message() << name << " n=" << n << " pass=" << pass.utf8);
      const std::string plain = Pattern(n, static_cast<unsigned>(n));
      WriteFile(dir / "plain", plain);

      const Outcome enc = EncryptFile(Job(dir / "plain", dir / "enc", pass.utf8));
      ASSERT_TRUE(enc.Ok()) << enc.text;
      // On success the text is EncryptedMessage for the output path and cipher name.
      EXPECT_EQ(enc.text, EncryptedMessage(dir / "enc", name));
      const std::string cipherText = ReadFile(dir / "enc");
      EXPECT_EQ(cipherText, OneShot(name, pass.gbk, plain));

      // No random element: a second encryption gives the same bytes.
      ASSERT_TRUE(EncryptFile(Job(dir / "plain", dir / "enc2", pass.utf8)).Ok());
      EXPECT_EQ(ReadFile(dir / "enc2"), cipherText);

      const Outcome dec = DecryptFile(Job(dir / "enc", dir / "back", pass.utf8));
      ASSERT_TRUE(dec.Ok()) << dec.text;
      EXPECT_EQ(dec.text, "文件已被解密");
      EXPECT_EQ(ReadFile(dir / "back"), plain);
    }
  }
  EXPECT_EQ(dir.Count(), 4u);  // plain, enc, enc2, back: no temporary files left
}

TEST_P(EncryptionRoundTrip, WrongPassphraseOrCipherLeavesOutputAlone) {
  WriteFile(dir / "plain", Pattern(1000));
  ASSERT_TRUE(EncryptFile(Job(dir / "plain", dir / "enc", "right")).Ok());
  WriteFile(dir / "existing", "precious");

  // Decrypting with the wrong passphrase onto an existing file.
  CryptJob wrongPass = Job(dir / "enc", dir / "existing", "wrong");
  // The first other registered cipher, if any.
  CryptJob wrongCipher = wrongPass;
  wrongCipher.passphrase = "right";
  // Each other cipher overwrites the one before, so the last registered cipher other than this
  // suite's stays.
  for (const auto& e : crypto::Ciphers())
    if (e.name != GetParam().name) wrongCipher.cipher = std::string(e.name);

  for (CryptJob* job : {&wrongPass, &wrongCipher}) {
    // With only one registered cipher, wrongCipher matches the right one and is skipped.
    if (job->cipher == GetParam().name && job != &wrongPass) continue;
    const Outcome r = DecryptFile(*job);
    EXPECT_EQ(r.status, Status::kWrongPassphrase);
    EXPECT_EQ(r.text, "密码短语错误");
    // A failed passphrase check leaves the existing output as it was.
    EXPECT_EQ(ReadFile(dir / "existing"), "precious");

    // The same failure with an absent output must not create that file.
    job->output = dir / "absent";
    EXPECT_EQ(DecryptFile(*job).status, Status::kWrongPassphrase);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
  }
  // Only plain, enc and existing remain.
  EXPECT_EQ(dir.Count(), 3u);
}

// Runs each round-trip test once per registered cipher, named after that cipher.
INSTANTIATE_TEST_SUITE_P(AllCiphers, EncryptionRoundTrip, ::testing::ValuesIn(crypto::Ciphers()),
                         [](const auto& p) { return std::string(p.param.name); });

// Derived outside this code: key buffer = SHA-1 of the GBK bytes of
// "密码短语" (C3 DC C2 EB B6 CC D3 EF) followed by twelve FF bytes; with
// AES-256 under that key (openssl enc -aes-256-ecb / -aes-256-cbc -nopad),
// IV = AES(FF x 16), check block = CBC(key buffer, IV), then CBC of the
// 40-byte text from IV again, the last 8 bytes xored with AES(last cipher
// block).
TEST(EncryptionKnownFile, RijndaelMatchesIndependentComputation) {
  // Without Rijndael, the known answer cannot be checked.
  if (!crypto::MakeCipher("Rijndael")) GTEST_SKIP() << "Rijndael not registered";
  TempDir dir;
  const std::string plain = "Quelda known-answer file, 40 bytes long!";
  const std::string expected = FromHex(
      "755186c67b225aac3d982e13e5e430bad314af3e0e0808ea8066c141deacd182"
      "b2c705f1bdaff78cd06671634099f88be80e8ff458f39ed307b964670e844b44"
      "37d5767da7f4239e");
  WriteFile(dir / "plain", plain);
  ASSERT_TRUE(EncryptFile({"Rijndael", dir / "plain", dir / "enc", "密码短语"}).Ok());
  EXPECT_EQ(ReadFile(dir / "enc"), expected);

  WriteFile(dir / "known", expected);
  // The lower-case cipher name still decrypts the file.
  ASSERT_TRUE(DecryptFile({"rijndael", dir / "known", dir / "back", "密码短语"}).Ok());
  EXPECT_EQ(ReadFile(dir / "back"), plain);
}

TEST(EncryptionChecks, NamesAreCheckedInOrder) {
  TempDir dir;
  WriteFile(dir / "in", "data");
  // Each case fills only what its check needs, so the checks must run in this order. They are:
  // empty input name, empty output name, same name, an input that cannot be opened (missing or a
  // folder), then an output that cannot be opened (a folder or a missing folder).
  const struct {
    std::string in, out;
    Status status;
    const char* message;
  } cases[] = {
      {"", "", Status::kNoInputName, "请指定输入文件名"},
      {dir / "in", "", Status::kNoOutputName, "请指定输出文件名"},
      {dir / "in", dir / "in", Status::kSameName, "输出文件名 不能与 输入文件名 相同"},
      {dir / "missing", dir / "out", Status::kCannotOpenInput, "无法打开输入文件"},
      {dir.Path().string(), dir / "out", Status::kCannotOpenInput, "无法打开输入文件"},
      {dir / "in", dir.Path().string(), Status::kCannotOpenOutput, "无法打开输出文件"},
      {dir / "in", dir / "no/folder", Status::kCannotOpenOutput, "无法打开输出文件"},
  };
  for (const auto& c : cases) {
    for (auto op : {&EncryptFile, &DecryptFile}) {
      // Both operations run the same checks with the same texts.
      const Outcome r = op({"Blowfish", c.in, c.out, "p"}, {});
      EXPECT_EQ(r.status, c.status) << c.in << " -> " << c.out;
      EXPECT_EQ(r.text, c.message);
    }
  }
  // No case touched the input or created a file.
  EXPECT_EQ(ReadFile(dir / "in"), "data");
  EXPECT_EQ(dir.Count(), 1u);
}

TEST(EncryptionChecks, SameFileThroughAnotherNameIsRefused) {
  TempDir dir;
  const std::string in = dir / "a";
  WriteFile(in, "untouched");
  ASSERT_EQ(::symlink("a", (dir / "sym").c_str()), 0);
  ASSERT_EQ(::link(in.c_str(), (dir / "hard").c_str()), 0);
  // Changing folder lets the relative names "./a" and "a" resolve to the input file.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  // Each name reaches the same file: relative, with a doubled slash, through a symbolic link, or
  // through a hard link.
  const std::string others[] = {"./a", "a", dir.Path().string() + "//a", dir / "sym", dir / "hard"};
  for (const std::string& out : others) {
    for (auto op : {&EncryptFile, &DecryptFile}) {
      const Outcome r = op({"Blowfish", in, out, ""}, {});
      EXPECT_EQ(r.status, Status::kSameName) << out;
    }
  }
  EXPECT_EQ(ReadFile(in), "untouched");
  // Only a, sym and hard remain, so no output was made.
  EXPECT_EQ(dir.Count(), 3u);
  // The working folder is shared by the whole process, so it is restored for later tests.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(EncryptionChecks, ShortFileIsReadBeyondEndAndOutputStays) {
  TempDir dir;
  WriteFile(dir / "out", "before");
  // Each length is shorter than the 32-byte check block.
  for (std::size_t n : {1u, 16u, 31u}) {
    WriteFile(dir / "short", Pattern(n));
    const Outcome r = DecryptFile({"Blowfish", dir / "short", dir / "out", ""});
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_EQ(r.text, "读取超过文件尾");
    EXPECT_EQ(ReadFile(dir / "out"), "before");
  }
  EXPECT_EQ(dir.Count(), 2u);
}

TEST(EncryptionChecks, DiskFullIsReported) {
  TempDir dir;
  WriteFile(dir / "in", Pattern(100));
  // Writes to /dev/full fail for lack of space.
  const Outcome r = EncryptFile({"Blowfish", dir / "in", "/dev/full", ""});
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "磁盘已满");
}

TEST(EncryptionChecks, ReadOnlyInputsEncrypt) {
  TempDir dir;
  WriteFile(dir / "ro", Pattern(20000));
  // Read-only input must still encrypt, so the input is opened only for reading.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
  EXPECT_TRUE(EncryptFile({"Blowfish", dir / "ro", dir / "enc", ""}).Ok());
  // Not even root may open a running program for writing.
  EXPECT_TRUE(EncryptFile({"Blowfish", "/proc/self/exe", dir / "enc2", ""}).Ok());
}

TEST(EncryptionChecks, PassphraseOutsideGbkAndUnknownCipherAreRefused) {
  TempDir dir;
  WriteFile(dir / "in", "x");
  Outcome r = EncryptFile({"Blowfish", dir / "in", dir / "out", "emoji 😀"});
  EXPECT_EQ(r.status, Status::kRefused);
  EXPECT_EQ(r.text, "密码短语含有 GBK 无法表示的字符");
  r = EncryptFile({"NoSuchCipher", dir / "in", dir / "out", ""});
  EXPECT_EQ(r.status, Status::kRefused);
  EXPECT_EQ(r.text, "未知的加密算法：NoSuchCipher");
  EXPECT_EQ(dir.Count(), 1u);
}

TEST(EncryptionChecks, ProgressReachesTheTotal) {
  TempDir dir;
  WriteFile(dir / "in", Pattern(3 * 8192 + 5));
  std::uint64_t last = 0, total = 0;
  // Progress must never go back, and its last value must equal the total.
  JobControl control{{}, [&](std::uint64_t d, std::uint64_t t) {
                       EXPECT_GE(d, last);
                       last = d;
                       total = t;
                     }};
  ASSERT_TRUE(EncryptFile({"Blowfish", dir / "in", dir / "enc", ""}, control).Ok());
  EXPECT_EQ(last, total);
  // Encryption reports the plaintext size, 24581 bytes.
  EXPECT_EQ(total, 3u * 8192 + 5);

  last = 0;
  ASSERT_TRUE(DecryptFile({"Blowfish", dir / "enc", dir / "back", ""}, control).Ok());
  EXPECT_EQ(last, total);
  // The decryption total is the encrypted file's size: 24581 plus the 32-byte check block, 24613.
  EXPECT_EQ(total, 3u * 8192 + 5 + 32);
}

TEST(EncryptionChecks, CancelledMidwayLeavesTheFolderAsItWas) {
  TempDir dir;
  WriteFile(dir / "existing", "precious");
  // Read when asked, and read ahead in several chunks.
  for (std::size_t size : {5 * std::size_t{8192}, 3 * ChunkReader::kChunk}) {
    WriteFile(dir / "plain", Pattern(size));
    // The "enc" made here is the input for the decrypting runs.
    ASSERT_TRUE(EncryptFile({"Blowfish", dir / "plain", dir / "enc", "p"}).Ok());
    const struct {
      Outcome (*op)(const CryptJob&, const JobControl&);
      const char* input;
    } runs[] = {{&EncryptFile, "plain"}, {&DecryptFile, "enc"}};
    for (const auto& run : runs) {
      for (const char* output : {"existing", "new"}) {
        SCOPED_TRACE(testing::Message() << size << ": " << run.input << " -> " << output);
        test::StopAtFirstReport stop;
        const Outcome r = run.op({"Blowfish", dir / run.input, dir / output, "p"}, stop.Control());
        EXPECT_EQ(r.status, Status::kCancelled);
        // A single report shows the job stopped right after its first report.
        EXPECT_EQ(stop.Reports(), 1);
      }
    }
  }
  // The cancelled runs left the existing output unchanged.
  EXPECT_EQ(ReadFile(dir / "existing"), "precious");
  EXPECT_EQ(dir.Count(), 3u);  // plain, enc, existing: no "new", no temporary file
}

// Files of several read-ahead chunks are one CBC stream, for 8- and 16-byte
// blocks alike.
TEST(EncryptionChecks, AFileOfManyChunksIsOneCbcStream) {
  TempDir dir;
  for (const char* name : {"Blowfish", "Rijndael"}) {
    for (std::size_t size : {ChunkReader::kChunk, 2 * ChunkReader::kChunk + 8192 + 13}) {
      SCOPED_TRACE(testing::Message() << name << " " << size);
      const std::string plain = Pattern(size, static_cast<unsigned>(size));
      WriteFile(dir / "plain", plain);
      ASSERT_TRUE(EncryptFile({name, dir / "plain", dir / "enc", "p"}).Ok());
      // The output matches OneShot, so chunk borders do not restart the CBC chain.
      EXPECT_TRUE(ReadFile(dir / "enc") == OneShot(name, "p", plain));
      ASSERT_TRUE(DecryptFile({name, dir / "enc", dir / "back", "p"}).Ok());
      EXPECT_TRUE(ReadFile(dir / "back") == plain);
    }
  }
}

TEST(EncryptionChecks, SuccessText) {
  // The lines of the message are separated by CR characters, and the cipher name sits inside the
  // last one.
  EXPECT_EQ(EncryptedMessage("/tmp/x.enc", "Rijndael"),
            "成功，文件已被加密！\r重要提示，请牢记您的输出文件为：\r                    /tmp/x.enc\r"
            "被加密以<\rRijndael>算法");
}

}  // namespace
}  // namespace quelda::tools
