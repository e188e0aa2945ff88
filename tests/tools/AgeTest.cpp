/*
 * Tests the age-format support of the tools in four ways. Files are traded both ways with the
 * external age program, which runs under a pseudo-terminal that types the passphrase. HandMade
 * builds age files from libsodium primitives, so tests can feed shapes Quelda never writes. A
 * table of damaged files must each end in a given status and text, with the output file and the
 * folder left unchanged. Upgrades from every legacy cipher, refused arguments and cancellation
 * also leave no stray output. The work factor kFast keeps scrypt cheap wherever the test is not
 * about it.
 */
#include "tools/Age.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/Registry.h"
#include "tests/support/TempDir.h"
#include "tools/Hkdf.h"

namespace quelda::tools {
namespace {

using test::Pattern;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The payload chunk size that the size formula and every offset below assume.
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kFast = 10;  // the work factor wherever the test is not about it
// Mixes multi-byte UTF-8 with ASCII, so the round trips pass only if both tools turn it into the
// same bytes.
constexpr std::string_view kPassphrase = "口令 pass 密码";

// ---- the age tool, driven through a pseudo-terminal ---------------------------

// Runs `age` with args, answering every passphrase prompt (a line ending in
// ":") with the passphrase. Returns its exit code, -1 when it had to be
// killed after a minute.
int RunAgeTool(const std::vector<std::string>& args, std::string_view passphrase) {
  int master = -1;
  // The child gets the pseudo-terminal as its controlling terminal, so its prompts arrive on
  // master and the answers written to master reach it as typed input.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("age")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execvp searches PATH for age; if it is not found, the child exits with 127, which the caller
    // sees as the exit code.
    argv.push_back(nullptr);
    ::execvp("age", argv.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  std::string seen;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Sixty seconds without any output kills the child; waitpid then sees a signal rather than an
    // exit, and the result is -1.
    if (::poll(&p, 1, 60000) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has closed the terminal
    seen.append(buffer, static_cast<std::size_t>(n));
    // A prompt is recognised when the output gathered so far, ignoring trailing spaces and line
    // ends, ends in ':'. "\r" acts as Enter on the terminal. Clearing seen afterwards stops the
    // same prompt from being answered again when more output arrives.
    const std::size_t end = seen.find_last_not_of(" \r\n");
    if (end != std::string::npos && seen[end] == ':') {
      const std::string answer = std::string(passphrase) + "\r";
      if (::write(master, answer.data(), answer.size()) < 0) break;
      seen.clear();
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sizes around the chunk boundary: empty, one byte, one short of a chunk, exactly one, one over,
// and three chunks plus five bytes.
const std::size_t kSizes[] = {0, 1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5};

// Header, nonce, then every chunk with its 16-byte tag; the last chunk is
// empty only for an empty plaintext.
std::size_t BinarySize(std::size_t headerBytes, std::size_t n) {
  // For example, n = kChunk gives one chunk, n = kChunk + 1 gives two (header + 16 + 65537 + 32),
  // and n = 0 gives one empty chunk (header + 16 + 16).
  const std::size_t chunks = n == 0 ? 1 : (n + kChunk - 1) / kChunk;
  return headerBytes + 16 + n + 16 * chunks;
}

// Finds the "\n--- " MAC line, then the newline that ends it; the offset just past that newline is
// where the 16-byte nonce begins.
std::size_t HeaderBytes(const std::string& file) { return file.find('\n', file.find("\n--- ") + 1) + 1; }

TEST(AgeTool, OpensWhatQueldaWrites) {
  TempDir dir;
  for (const bool armor : {false, true}) {
    for (const std::size_t n : kSizes) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " armor=" << armor);
      // Each size gets its own seed, so no two files share a pattern. The size formula is only
      // checked for binary output, because armored output is base64 text.
      const std::string plain = Pattern(n, static_cast<unsigned>(n));
      WriteFile(dir / "plain", plain);
      const Outcome r = EncryptAgeFile({"", dir / "plain", dir / "enc", kPassphrase}, {armor, kFast});
      ASSERT_TRUE(r.Ok()) << r.text;
      EXPECT_EQ(r.text, AgeEncryptedMessage(dir / "enc"));
      const std::string file = ReadFile(dir / "enc");
      if (!armor) {
        EXPECT_EQ(file.size(), BinarySize(HeaderBytes(file), n));
      }
      std::filesystem::remove(dir / "back");  // age makes no file for an empty plaintext
      ASSERT_EQ(RunAgeTool({"-d", "-o", dir / "back", dir / "enc"}, kPassphrase), 0);
      EXPECT_TRUE(ReadFile(dir / "back") == plain);
    }
  }
}

// The age tool always takes 2^18 for the work factor, so these take a while.
TEST(AgeTool, LongQueldaOpensWhatTheAgeToolWrites) {
  TempDir dir;
  // armor is flipped before each use, so the sizes 0, kChunk - 1 and kChunk + 1 are armored and
  // the other three are binary.
  bool armor = false;
  for (const std::size_t n : kSizes) {
    armor = !armor;
    SCOPED_TRACE(testing::Message() << "n=" << n << " armor=" << armor);
    const std::string plain = Pattern(n, static_cast<unsigned>(n) + 7);
    WriteFile(dir / "plain", plain);
    std::vector<std::string> args{"-p", "-o", dir / "enc", dir / "plain"};
    if (armor) args.insert(args.begin(), "-a");
    // RunAgeTool answers every prompt age shows, so both entering and any confirmation get the
    // same passphrase.
    ASSERT_EQ(RunAgeTool(args, kPassphrase), 0);
    // Recognised by its header whatever cipher is chosen.
    const Outcome r = DecryptFile({"Rijndael", dir / "enc", dir / "back", kPassphrase});
    ASSERT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(r.text, "age 文件已被解密");
    EXPECT_TRUE(ReadFile(dir / "back") == plain);
  }
}

// ---- files shaped by hand -------------------------------------------------------

std::string B64(std::span<const std::uint8_t> bytes) {
  // The encoded length includes the terminating NUL, so the string starts one too long; resizing
  // to strlen drops it. For example, 16 bytes give 22 characters and 32 bytes give 43.
  std::string s(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(s.data(), s.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Views the string's bytes as unsigned bytes, without copying.
std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Chunk {
  std::string plain;
  bool last;
};

// An age file built here from libsodium's primitives, with the stanza text
// and the chunks as given, so a test can make what Quelda never writes.
// `stanzas` holds "%s" where the scrypt stanza goes.
std::string HandMade(const std::vector<Chunk>& chunks, const std::string& stanzas = "%s",
                     const std::string& workFactor = "10") {
  if (sodium_init() < 0) return {};
  // A fixed file key and salt make the output the same on every run; the salt is 42 followed by
  // fifteen zeros.
  const std::uint8_t fileKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::uint8_t salt[16] = {42};
  // The scrypt salt is this label followed by the 16 raw salt bytes.
  std::string labelled =
      "age-encryption.org/v1/scrypt" + std::string(reinterpret_cast<const char*>(salt), 16);
  std::uint8_t key[32], body[32];
  const std::uint8_t zero[12] = {};
  // The key is always derived with N = 2^kFast, r = 8 and p = 1. The workFactor text is only
  // written into the stanza, so a header can claim 23 or "010" while the key still comes from 10.
  if (crypto_pwhash_scryptsalsa208sha256_ll(Span(kPassphrase).data(), kPassphrase.size(),
                                            Span(labelled).data(), labelled.size(), 1u << kFast, 8, 1, key,
                                            32) != 0)
    return {};
  // Seals the 16-byte file key under the scrypt key with an all-zero nonce. The 32-byte body (key
  // plus tag) encodes to 43 characters.
  crypto_aead_chacha20poly1305_ietf_encrypt(body, nullptr, fileKey, 16, nullptr, 0, nullptr, zero, key);
  const std::string scrypt = "-> scrypt " + B64(salt) + " " + workFactor + "\n" + B64(body) + "\n";
  std::string header = "age-encryption.org/v1\n" + stanzas;
  // Only the first "%s" is replaced. Stanza text without one gives a header with no scrypt stanza
  // at all.
  if (const std::size_t at = header.find("%s"); at != std::string::npos) header.replace(at, 2, scrypt);
  // The MAC covers the header up to and including "---", but not the space after it. It uses
  // HMAC-SHA256, keyed by HKDF of the file key with no salt and the info "header".
  header += "---";
  std::uint8_t macKey[32], mac[32];
  HkdfSha256(fileKey, {}, "header", macKey);
  crypto_auth_hmacsha256(mac, Span(header).data(), header.size(), macKey);
  std::string file = header + " " + B64(mac) + "\n";

  // The 16-byte nonce (7, then zeros) salts the HKDF that gives the payload key, and is stored raw
  // right after the header.
  const std::uint8_t nonce[16] = {7};
  std::uint8_t payloadKey[32];
  HkdfSha256(fileKey, nonce, "payload", payloadKey);
  file.append(reinterpret_cast<const char*>(nonce), 16);
  std::uint64_t counter = 0;
  for (const Chunk& c : chunks) {
    std::uint8_t n[12] = {};
    // Chunk nonce: bytes 0 to 2 stay zero, bytes 3 to 10 hold the 64-bit counter in big-endian
    // order, and byte 11 is 1 only on the chunk flagged last. For example, counter 1 gives n[10] =
    // 1.
    for (int i = 10; i >= 3; --i) n[i] = static_cast<std::uint8_t>(counter >> (8 * (10 - i)));
    n[11] = c.last ? 1 : 0;
    // Each stored chunk is its plaintext plus a 16-byte tag. Chunk sizes and flags are taken as
    // given, so tests can build shapes a reader must refuse.
    std::string sealed(c.plain.size() + 16, '\0');
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<std::uint8_t*>(sealed.data()), nullptr,
                                              Span(c.plain).data(), c.plain.size(), nullptr, 0, nullptr, n,
                                              payloadKey);
    file += sealed;
    ++counter;
  }
  return file;
}

// A full chunk followed by a 10-byte last chunk must open, so the refusals of other HandMade files
// below come from the shapes chosen, not from the builder.
TEST(AgeFormat, HandMadeFileOpens) {  // the builder below is sound
  TempDir dir;
  const std::string a = Pattern(kChunk, 1), b = Pattern(10, 2);
  WriteFile(dir / "in", HandMade({{a, false}, {b, true}}));
  ASSERT_TRUE(DecryptAgeFile({"", dir / "in", dir / "out", kPassphrase}).Ok());
  EXPECT_TRUE(ReadFile(dir / "out") == a + b);
}

// ---- refusals ---------------------------------------------------------------------

std::string Replaced(std::string s, std::size_t at, char c) {
  // at() throws when the offset is past the end, so a wrong offset fails the test instead of
  // writing outside the string.
  s.at(at) = c;
  return s;
}
std::string Flipped(std::string s, std::size_t at) {
  // XOR with 1 flips the lowest bit, so the byte always changes.
  s.at(at) = static_cast<char>(s.at(at) ^ 1);
  return s;
}

TEST(AgeFormat, EveryDamageIsRefusedWithNothingWritten) {
  TempDir dir;
  // Two full chunks and a 100-byte last chunk.
  const std::string plain = Pattern(2 * kChunk + 100, 3);
  WriteFile(dir / "plain", plain);
  ASSERT_TRUE(EncryptAgeFile({"", dir / "plain", dir / "good", kPassphrase}, {false, kFast}).Ok());
  const std::string good = ReadFile(dir / "good");
  const std::size_t header = HeaderBytes(good);
  // The payload starts after the 16-byte nonce; a full chunk takes kChunk + 16 bytes on disk.
  const std::size_t payload = header + 16;
  const std::size_t sealed = kChunk + 16;
  // salt is the first base64 character of the salt, body the first character of the wrapped-key
  // line, and mac the first character of the MAC.
  const std::size_t salt = good.find("scrypt ") + 7;
  const std::size_t body = good.find('\n', salt) + 1;
  const std::size_t mac = good.find("\n--- ") + 5;
  const std::string chunk0 = good.substr(payload, sealed);
  const std::string chunk1 = good.substr(payload + sealed, sealed);

  WriteFile(dir / "armor-plain", "short");
  ASSERT_TRUE(EncryptAgeFile({"", dir / "armor-plain", dir / "armored", kPassphrase}, {true, kFast}).Ok());
  const std::string armored = ReadFile(dir / "armored");
  // Start of the second armor line, the first base64 line after the opening one.
  const std::size_t line2 = armored.find('\n') + 1;

  // A character that is sure to differ from the one it replaces.
  const std::string salt0 = std::string(1, static_cast<char>(good[salt] == 'A' ? 'B' : 'A'));
  const std::string a = Pattern(kChunk, 4);
  // A body line of 64 characters, longer than the 43 that a 32-byte body encodes to.
  const std::string long48(64, 'A');

  const std::string kBadHeader = "age 文件头格式错误";
  const std::string kBadChunk = "age 文件内容已损坏或被改动";
  const std::string kCut = "age 文件不完整，已被截断";
  // A changed salt or wrapped key makes the file key fail to unwrap, which cannot be told apart
  // from a wrong passphrase. In "salt not canonical", the 22nd character carries 4 bits beyond the
  // 16 salt bytes, and the new character sets some of them. In "MAC padded", mac + 43 is just past
  // the 43-character MAC. In "nonce cut", header + 8 ends inside the nonce.
  const struct {
    const char* what;
    std::string file;
    Status status;
    std::string text;
  } cases[] = {
      {"salt changed", Replaced(good, salt, salt0[0]), Status::kWrongPassphrase, "密码短语错误"},
      {"wrapped key changed", Replaced(good, body, good[body] == 'A' ? 'B' : 'A'), Status::kWrongPassphrase,
       "密码短语错误"},
      {"MAC changed", Replaced(good, mac, good[mac] == 'A' ? 'B' : 'A'), Status::kRefused,
       "age 文件头已被改动"},
      {"header cut", good.substr(0, mac), Status::kRefused, kBadHeader},
      {"nonce changed", Flipped(good, header), Status::kFailed, kBadChunk},
      {"first chunk changed", Flipped(good, payload + 5), Status::kFailed, kBadChunk},
      {"last tag changed", Flipped(good, good.size() - 1), Status::kFailed, kBadChunk},
      {"last byte cut", good.substr(0, good.size() - 1), Status::kFailed, kBadChunk},
      {"last chunk cut off", good.substr(0, payload + 2 * sealed), Status::kFailed, kBadChunk},
      {"only the header and nonce", good.substr(0, payload), Status::kFailed, kCut},
      {"nonce cut", good.substr(0, header + 8), Status::kFailed, kCut},
      {"trailing byte", good + "x", Status::kFailed, kBadChunk},
      {"extra chunk", good + chunk0, Status::kFailed, kBadChunk},
      {"chunk repeated", good.substr(0, payload) + chunk0 + chunk0 + good.substr(payload + 2 * sealed),
       Status::kFailed, kBadChunk},
      {"chunks swapped", good.substr(0, payload) + chunk1 + chunk0 + good.substr(payload + 2 * sealed),
       Status::kFailed, kBadChunk},
      {"empty last chunk after a full one", HandMade({{a, false}, {"", true}}), Status::kFailed, kBadChunk},
      {"full chunk without the last flag", HandMade({{a, false}}), Status::kFailed, kBadChunk},
      {"no chunk at all", HandMade({}), Status::kFailed, kCut},
      {"work factor 23", HandMade({{"x", true}}, "%s", "23"), Status::kRefused,
       "age 文件的工作因子过大（超过 22）"},
      {"work factor with a leading zero", HandMade({{"x", true}}, "%s", "010"), Status::kRefused, kBadHeader},
      {"another stanza beside scrypt",
       HandMade({{"x", true}}, "%s-> X25519 abc\n" + B64(Span(a).first(32)) + "\n"), Status::kRefused,
       kBadHeader},
      {"no scrypt stanza", HandMade({{"x", true}}, "-> X25519 abc\n" + B64(Span(a).first(32)) + "\n"),
       Status::kRefused, "该 age 文件不是仅以密码短语加密的"},
      {"stanza body longer than a wrapped key",
       HandMade({{"x", true}}, "-> X25519 abc\n" + long48 + "\n\n%s"), Status::kRefused, kBadHeader},
      {"header over 64 KiB", HandMade({{"x", true}}, "-> grease " + std::string(70000, 'g') + "\n\n%s"),
       Status::kRefused, "age 文件头过长"},
      {"salt not canonical", Replaced(good, salt + 21, good[salt + 21] == 'A' ? 'B' : 'C'), Status::kRefused,
       kBadHeader},
      {"MAC padded", good.substr(0, mac + 43) + "=" + good.substr(mac + 43), Status::kRefused, kBadHeader},
      {"armor line shortened", armored.substr(0, line2 + 10) + armored.substr(line2 + 11), Status::kRefused,
       "age 文件的 ASCII 封装格式错误"},
      {"armor without end line", armored.substr(0, armored.find("-----END")), Status::kRefused,
       "age 文件的 ASCII 封装格式错误"},
      {"text after the armor", armored + "x\n", Status::kFailed, "age 文件末尾有多余的数据"},
  };
  // out is filled with "keep" and the folder is counted before each run. The later checks show
  // that a refused file neither touches out nor leaves a temporary file behind. The cipher name is
  // ignored, because the age header is recognised.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "in", c.file);
    WriteFile(dir / "out", "keep");
    const std::size_t entries = dir.Count();
    const Outcome r = DecryptFile({"Blowfish", dir / "in", dir / "out", kPassphrase});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(ReadFile(dir / "out"), "keep");
    EXPECT_EQ(dir.Count(), entries);
  }
}

TEST(AgeFormat, ArmorWithCrLfLineEndsAndTrailingBlanksOpens) {
  TempDir dir;
  WriteFile(dir / "plain", Pattern(500));
  ASSERT_TRUE(EncryptAgeFile({"", dir / "plain", dir / "enc", kPassphrase}, {true, kFast}).Ok());
  std::string crlf;
  // Every "\n" becomes "\r\n", and lines holding only blanks are appended after the armor.
  for (char c : ReadFile(dir / "enc")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile(dir / "enc", crlf + " \n\t\n");
  ASSERT_TRUE(DecryptFile({"", dir / "enc", dir / "back", kPassphrase}).Ok());
  EXPECT_EQ(ReadFile(dir / "back"), Pattern(500));
}

// A stream gets each chunk once it is authenticated, and nothing after the
// first that is not.
TEST(AgeFormat, StreamOutputGetsTheChunksBeforeTheDamage) {
  TempDir dir;
  const std::string plain = Pattern(3 * kChunk, 5);
  WriteFile(dir / "plain", plain);
  ASSERT_TRUE(EncryptAgeFile({"", dir / "plain", dir / "enc", kPassphrase}, {false, kFast}).Ok());
  std::string file = ReadFile(dir / "enc");
  // A byte inside the third chunk, after the nonce and two full stored chunks.
  const std::size_t third = HeaderBytes(file) + 16 + 2 * (kChunk + 16) + 3;
  WriteFile(dir / "enc", Flipped(file, third));
  // The output is an already open descriptor reached through /dev/fd. The file behind it must end
  // up holding exactly the first two chunks.
  const int fd = ::open((dir / "stream").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const Outcome r = DecryptFile({"", dir / "enc", "/dev/fd/" + std::to_string(fd), kPassphrase});
  ::close(fd);
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_TRUE(ReadFile(dir / "stream") == plain.substr(0, 2 * kChunk));
}

TEST(AgeFormat, EncryptionRefusesAnEmptyPassphraseAndWorkFactorsOutOfRange) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  const struct {
    const char* passphrase;
    int workFactor;
    std::string text;
  } cases[] = {{"", 18, "age 格式不接受空的密码短语"},
               {"p", 9, "工作因子须在 10 到 22 之间"},
               {"p", 23, "工作因子须在 10 到 22 之间"}};
  for (const auto& c : cases) {
    const Outcome r = EncryptAgeFile({"", dir / "plain", dir / "enc", c.passphrase}, {false, c.workFactor});
    EXPECT_EQ(r.status, Status::kRefused);
    EXPECT_EQ(r.text, c.text);
    // Its input is no legacy file, so getting the same text shows these arguments are refused
    // before the input is read.
    const Outcome u =
        UpgradeToAge({"Blowfish", dir / "plain", dir / "enc", c.passphrase}, {false, c.workFactor});
    EXPECT_EQ(u.text, c.text);
  }
  // Only plain is left; no call created enc.
  EXPECT_EQ(dir.Count(), 1u);
}

TEST(AgeFormat, WorkFactorAndSaltAreWritten) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  ASSERT_TRUE(EncryptAgeFile({"", dir / "plain", dir / "a", kPassphrase}, {false, 11}).Ok());
  ASSERT_TRUE(EncryptAgeFile({"", dir / "plain", dir / "b", kPassphrase}, {false, 11}).Ok());
  const std::string a = ReadFile(dir / "a"), b = ReadFile(dir / "b");
  EXPECT_TRUE(a.starts_with("age-encryption.org/v1\n-> scrypt ")) << a;
  // "age-encryption.org/v1\n" (22 bytes) and "-> scrypt " (10) put the salt at 32. Its 22
  // characters are followed by the work factor line.
  EXPECT_EQ(a.substr(32 + 22, 4), " 11\n");
  EXPECT_NE(a.substr(32, 22), b.substr(32, 22));  // a fresh salt every time
}

// ---- upgrade ------------------------------------------------------------------------

TEST(AgeUpgrade, EveryLegacyCipherUpgradesInOnePass) {
  TempDir dir;
  const std::string plain = Pattern(kChunk + 8192 + 3, 9);
  WriteFile(dir / "plain", plain);
  bool armor = false;
  // Each cipher gets its own legacy file, and armor alternates between ciphers. Afterwards the
  // folder holds plain, legacy, age and back, hence 4.
  for (const auto& cipher : crypto::Ciphers()) {
    const std::string name(cipher.name);
    SCOPED_TRACE(name);
    armor = !armor;
    ASSERT_TRUE(EncryptFile({name, dir / "plain", dir / "legacy", kPassphrase}).Ok());
    const Outcome r = UpgradeToAge({name, dir / "legacy", dir / "age", kPassphrase}, {armor, kFast});
    ASSERT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(r.text, UpgradedMessage(dir / "age"));
    ASSERT_TRUE(DecryptFile({"Blowfish", dir / "age", dir / "back", kPassphrase}).Ok());
    EXPECT_TRUE(ReadFile(dir / "back") == plain);
  }
  EXPECT_EQ(dir.Count(), 4u);
}

TEST(AgeUpgrade, AWrongPassphraseOrAShortFileLeavesNoOutput) {
  TempDir dir;
  WriteFile(dir / "plain", Pattern(1000));
  ASSERT_TRUE(EncryptFile({"Twofish", dir / "plain", dir / "legacy", kPassphrase}).Ok());
  WriteFile(dir / "short", Pattern(20));
  // A wrong passphrase and a wrong cipher name give the same status. A 20-byte file fails to read,
  // and only plain, legacy and short remain.
  Outcome r = UpgradeToAge({"Twofish", dir / "legacy", dir / "age", "other"}, {false, kFast});
  EXPECT_EQ(r.status, Status::kWrongPassphrase);
  r = UpgradeToAge({"Blowfish", dir / "legacy", dir / "age", kPassphrase}, {false, kFast});
  EXPECT_EQ(r.status, Status::kWrongPassphrase);
  r = UpgradeToAge({"Twofish", dir / "short", dir / "age", kPassphrase}, {false, kFast});
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(r.text, "读取超过文件尾");
  EXPECT_EQ(dir.Count(), 3u);
}

TEST(AgeUpgrade, StopMidwayLeavesNoOutput) {
  TempDir dir;
  // 4 MiB spans many chunks, so the first progress report, and with it the stop, comes before the
  // end. Afterwards only plain and legacy remain.
  WriteFile(dir / "plain", Pattern(4 << 20));
  ASSERT_TRUE(EncryptFile({"Rijndael", dir / "plain", dir / "legacy", kPassphrase}).Ok());
  test::StopAtFirstReport stop;
  EXPECT_TRUE(
      UpgradeToAge({"Rijndael", dir / "legacy", dir / "age", kPassphrase}, {false, kFast}, stop.Control())
          .Cancelled());
  test::StopAtFirstReport stop2;
  EXPECT_TRUE(EncryptAgeFile({"", dir / "plain", dir / "age", kPassphrase}, {false, kFast}, stop2.Control())
                  .Cancelled());
  EXPECT_EQ(dir.Count(), 2u);
}

}  // namespace
}  // namespace quelda::tools
