/*
 * Checks HashFile, which reads a file chunk by chunk through a named hash and returns the digest
 * as '$' followed by uppercase hex. Each registered hash is compared with a one-shot digest of the
 * same bytes, a few digests are compared with fixed expected texts, and refusals, read-only inputs
 * and cancellation are covered. DigestText is the formatter both paths share.
 */
#include "tools/FileHash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crypto/Registry.h"
#include "tests/support/TempDir.h"
#include "tools/ChunkReader.h"

namespace quelda::tools {
namespace {

using test::Pattern;
using test::TempDir;
using test::WriteFile;

// Hashes the bytes in memory with a single Init, Update and Final pass. The digest buffer holds 32
// bytes, so every hash used here needs a HashSize() of at most 256 bits; HashSize()/8 converts
// bits to bytes for DigestText.
std::string OneShot(std::string_view name, const std::string& bytes) {
  auto h = crypto::MakeHash(name);
  std::uint8_t digest[32];
  h->Init();
  h->Update(bytes.data(), bytes.size());
  h->Final(digest);
  return DigestText(digest, static_cast<std::size_t>(h->HashSize() / 8));
}

class FileHashAll : public ::testing::TestWithParam<crypto::HashEntry> {};

TEST_P(FileHashAll, ChunkedFileGivesTheOneShotDigest) {
  TempDir dir;
  const auto h = crypto::MakeHash(GetParam().name);
  // These sizes sit around the 8192-byte boundaries (one below, exactly, one above, and three
  // times) and around ChunkReader::kChunk, so the last chunk is empty, short or full; 0 covers an
  // empty file.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{8191}, std::size_t{8192},
                        std::size_t{8193}, 3 * std::size_t{8192}, ChunkReader::kChunk,
                        2 * ChunkReader::kChunk + 13}) {
    // Seeding the pattern with n gives each size different content.
    const std::string bytes = Pattern(n, static_cast<unsigned>(n));
    WriteFile(dir / "f", bytes);
    const Result<std::string> r = HashFile(GetParam().name, dir / "f");
    ASSERT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(r.value, OneShot(GetParam().name, bytes)) << n;
    // One '$' plus two hex digits per byte, i.e. HashSize()/4 digits: a 160-bit hash gives 41
    // characters.
    EXPECT_EQ(r.value.size(), 1u + static_cast<std::size_t>(h->HashSize() / 4));
    EXPECT_EQ(r.value.find_first_not_of("$0123456789ABCDEF"), std::string::npos);
  }
}

// Test names must be identifiers, so every non-alphanumeric character becomes '_'; 'RipeMD-160'
// turns into 'RipeMD_160'.
INSTANTIATE_TEST_SUITE_P(AllHashes, FileHashAll, ::testing::ValuesIn(crypto::Hashes()),
                         [](const auto& p) {
                           std::string s(p.param.name);
                           for (char& c : s)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

TEST(FileHash, PublishedDigests) {
  TempDir dir;
  WriteFile(dir / "abc", "abc");
  WriteFile(dir / "empty", "");
  EXPECT_EQ(HashFile("SHA1", dir / "abc").value, "$A9993E364706816ABA3E25717850C26C9CD0D89D");
  // The lowercase name 'sha1' is accepted as well as 'SHA1'.
  EXPECT_EQ(HashFile("sha1", dir / "empty").value, "$DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  // MakeHash yields a false value for a name it does not know, so this check runs only where
  // RipeMD-160 is registered.
  if (crypto::MakeHash("RipeMD-160")) {
    EXPECT_EQ(HashFile("RipeMD-160", dir / "abc").value, "$8EB208F7E05D987A9B044A8E98C6B087F15A0BFC");
  }
}

TEST(FileHash, RefusalsAndReadOnlyFiles) {
  TempDir dir;
  Result<std::string> r = HashFile("SHA1", "");
  // An empty file name is rejected with its own status and text.
  EXPECT_EQ(r.status, Status::kNoInputName);
  EXPECT_EQ(r.text, "请指定输入文件名");
  // A missing file and a folder give the same status and the same text.
  for (const std::string& bad : {dir / "missing", dir.Path().string()}) {
    r = HashFile("SHA1", bad);
    EXPECT_EQ(r.status, Status::kCannotOpenInput) << bad;
    EXPECT_EQ(r.text, "无法打开文件");
  }
  // The unknown hash is reported although the file is missing too, so the hash name is checked
  // first.
  r = HashFile("NoSuchHash", dir / "missing");
  EXPECT_EQ(r.status, Status::kRefused);
  EXPECT_EQ(r.text, "未知的哈希算法：NoSuchHash");

  WriteFile(dir / "ro", "abc");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
  EXPECT_EQ(HashFile("SHA1", dir / "ro").value, "$A9993E364706816ABA3E25717850C26C9CD0D89D");
  // Not even root may open a running program for writing.
  EXPECT_TRUE(HashFile("SHA1", "/proc/self/exe").Ok());
}

TEST(FileHash, CancelledMidwayGivesNoDigest) {
  TempDir dir;
  WriteFile(dir / "f", Pattern(4 * 8192));
  // The control cancels at the first progress report. Exactly one report is made, and the result
  // carries no partial digest.
  test::StopAtFirstReport stop;
  const Result<std::string> r = HashFile("SHA1", dir / "f", stop.Control());
  EXPECT_EQ(r.status, Status::kCancelled);
  EXPECT_EQ(r.value, "");
  EXPECT_EQ(stop.Reports(), 1);
}

TEST(FileHash, DigestText) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(DigestText(bytes, 4), "$000FA5FF");
  // Zero bytes still give the '$' prefix.
  EXPECT_EQ(DigestText(bytes, 0), "$");
}

}  // namespace
}  // namespace quelda::tools
