/*
 * Encrypts or decrypts a file in place of another. Run checks the names, builds the cipher, and on
 * decryption first reads the opening bytes to spot an age file. It then converts the passphrase to
 * GBK, opens the replacing output, and derives the check block, which it writes or compares. It
 * streams the rest through a ChunkReader, applying CBC in place, and commits. Guarded turns
 * anything thrown into an Outcome, which lets the public entry points return instead of throw.
 */
#include "tools/Encryption.h"

#include <algorithm>
#include <memory>

#include "tools/Age.h"
#include "tools/ChunkReader.h"

#include "crypto/Registry.h"
#include "crypto/SHA1.h"
#include "tools/Errors.h"
#include "tools/Files.h"
#include "tools/ReplacingFile.h"
#include "tools/Secret.h"
#include "tools/Text.h"

namespace quelda::tools {
namespace {

constexpr std::size_t kCheckBytes = 32;
// The bytes read to sniff an age header double as the check block, so nothing is read twice.
static_assert(kAgeSniffBytes == kCheckBytes, "the first bytes read are the check block");

// Burns the cipher's key on every exit from the try, including early returns.
struct Burner {
  crypto::TBlockCipher& cipher;
  ~Burner() { cipher.Burn(); }
};

enum class Direction { kEncrypt, kDecrypt };

Outcome Run(const CryptJob& job, const JobControl& control, Direction direction) {
  if (job.input.empty()) return Outcome::Refused(Status::kNoInputName, "请指定输入文件名");
  if (job.output.empty()) return Outcome::Refused(Status::kNoOutputName, "请指定输出文件名");
  // SameFile also catches another name or a link for the same file.
  if (job.output == job.input || SameFile(job.input, job.output))
    return Outcome::Refused(Status::kSameName, "输出文件名 不能与 输入文件名 相同");

  // The cipher may be null for an unknown name. On decryption that is only reported after the age
  // sniff, because an age file needs no cipher.
  std::unique_ptr<crypto::TBlockCipher> cipher = crypto::MakeCipher(job.cipher);

  // Decryption reads the first bytes before anything else: an age file is
  // recognised by its header, whatever cipher was chosen.
  File in;
  std::string firstBytes;
  if (direction == Direction::kDecrypt) {
    try {
      in = File::OpenRead(job.input);
    } catch (const IoError&) {
      // An unknown cipher is reported in preference to a failed open.
      if (!cipher) return Outcome::Refused(Status::kRefused, "未知的加密算法：" + job.cipher);
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
    }
    try {
      firstBytes.resize(kAgeSniffBytes);
      // A file shorter than 32 bytes leaves fewer bytes here.
      firstBytes.resize(in.Read(firstBytes.data(), firstBytes.size()));
    } catch (...) {
      return FailureOfCurrentException();
    }
    if (StartsLikeAge(firstBytes)) return DecryptOpenedAgeFile(in, std::move(firstBytes), job, control);
  }
  if (!cipher) return Outcome::Refused(Status::kRefused, "未知的加密算法：" + job.cipher);

  SecretString passphrase;
  // A passphrase with characters GBK cannot hold is refused before the output is touched.
  if (auto gbk = Utf8ToGbk(job.passphrase.View())) {
    passphrase = SecretString(std::move(*gbk));
  } else {
    return Outcome::Refused(Status::kRefused, "密码短语含有 GBK 无法表示的字符");
  }

  if (direction == Direction::kEncrypt) {
    try {
      in = File::OpenRead(job.input);
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
    }
  }
  // The output is opened only after every refusal, so a refused run creates no file.
  std::unique_ptr<ReplacingFile> out;
  try {
    // Plaintext is a secret; a ciphertext keeps what the replaced file had.
    out = std::make_unique<ReplacingFile>(job.output,
                                          ReplacingFile::Options{.secret = direction == Direction::kDecrypt});
  } catch (const IoError&) {
    return Outcome::Refused(Status::kCannotOpenOutput, "无法打开输出文件");
  }

  ProgressThrottle progress(control.progress);
  try {
    SecretBytes<kCheckBytes> check;
    MakeKeyBuffer(passphrase.text, check.bytes);
    // The GBK passphrase is wiped once the key buffer exists.
    Wipe(passphrase.text);
    const int keyBits = std::min(cipher->MaxKeySize(), 256);
    Burner burner{*cipher};
    cipher->Init(check.bytes, keyBits, nullptr);
    cipher->EncryptCBC(check.bytes, check.bytes, kCheckBytes);
    // Reset restarts the CBC chain, so the payload begins from the same IV as the check block.
    cipher->Reset();

    // Progress counts input bytes, which is why decryption starts `done` at 32 to cover the check
    // block already read.
    const std::uint64_t total = in.Size();
    if (direction == Direction::kEncrypt) {
      out->Write(check.bytes, kCheckBytes);
    } else {
      // The check block is what was read first.
      if (firstBytes.size() < kCheckBytes) throw IoError(kReadBeyondEnd);
      if (!std::equal(check.bytes, check.bytes + kCheckBytes, firstBytes.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        return Outcome::Refused(Status::kWrongPassphrase, "密码短语错误");
    }

    // CBC runs on across the chunks, which are whole blocks until the last.
    std::uint64_t done = direction == Direction::kEncrypt ? 0 : kCheckBytes;
    {
      // Each chunk is worked in place and written behind; the reader stops
      // and wipes its buffers before out goes.
      ChunkReader reader(in, &out->Out());
      for (;;) {
        // Returning destroys the reader before `out`, because it was declared later, so the
        // threads stop before the temporary file is discarded.
        if (control.StopRequested()) return Outcome::Stopped();  // the temporary file goes with out
        const std::span<std::uint8_t> chunk = reader.Next();
        // Pieces are multiples of 8192 until the last, so the CBC chain runs on across pieces as
        // across chunks.
        InPieces(chunk, [&](std::span<std::uint8_t> piece) {
          if (direction == Direction::kEncrypt)
            cipher->EncryptCBC(piece.data(), piece.data(), piece.size());
          else
            cipher->DecryptCBC(piece.data(), piece.data(), piece.size());
        });
        done += chunk.size();
        progress.Report(done, total);
        // The first short chunk, possibly empty, is the last.
        if (chunk.size() < reader.ChunkSize()) break;
      }
      // Waits for the pending writes; a write error is thrown here, before Commit.
      reader.Finish();
    }
    // A stop requested while the last chunk was being worked still prevents the commit.
    if (control.StopRequested()) return Outcome::Stopped();
    in.Close();
    out->Commit();
  } catch (...) {
    return FailureOfCurrentException();
  }

  if (direction == Direction::kEncrypt)
    return Outcome::Done(EncryptedMessage(job.output, cipher->Algorithm()));
  return Outcome::Done("文件已被解密");
}

// Also catches what Run throws outside its own try, such as a failure in MakeCipher or in
// passphrase handling.
Outcome Guarded(const CryptJob& job, const JobControl& control, Direction direction) noexcept {
  try {
    return Run(job, control, direction);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace

void MakeKeyBuffer(std::string_view passphraseBytes, std::uint8_t (&keyBuffer)[32]) {
  // SHA-1's 20-byte digest overwrites the front, leaving the last twelve bytes at 0xFF.
  std::fill(std::begin(keyBuffer), std::end(keyBuffer), std::uint8_t{0xFF});
  crypto::TSha1 sha;
  sha.Init();
  sha.UpdateStr(passphraseBytes);
  sha.Final(keyBuffer);
}

std::string EncryptedMessage(std::string_view output, std::string_view cipher) {
  // '\r' separates the lines, and 20 spaces indent the file name.
  std::string s = "成功，文件已被加密！\r重要提示，请牢记您的输出文件为：\r";
  s.append(20, ' ');
  s.append(output).append("\r被加密以<\r").append(cipher).append(">算法");
  return s;
}

Outcome EncryptFile(const CryptJob& job, const JobControl& control) {
  return Guarded(job, control, Direction::kEncrypt);
}
Outcome DecryptFile(const CryptJob& job, const JobControl& control) {
  return Guarded(job, control, Direction::kDecrypt);
}

}  // namespace quelda::tools
