#include "tools/Encryption.h"

#include <algorithm>
#include <memory>

#include "crypto/Registry.h"
#include "crypto/SHA1.h"

namespace quelda::tools {
namespace {

constexpr std::size_t kChunk = 8192;
constexpr std::size_t kCheckBytes = 32;

CryptOutcome Result(CryptStatus status, std::string message) { return {status, std::move(message)}; }

// Wipes its bytes when the operation ends, however it ends.
template <std::size_t N>
struct SecretBytes {
  alignas(16) std::uint8_t bytes[N];
  ~SecretBytes() { crypto::SecureFill(bytes, 0, N); }
};

struct SecretString {
  std::string text;
  ~SecretString() { Wipe(text); }
};

struct Burner {
  crypto::TBlockCipher& cipher;
  ~Burner() { cipher.Burn(); }
};

enum class Direction { kEncrypt, kDecrypt };

CryptOutcome Run(const CryptJob& job, Direction direction) {
  if (job.input.empty()) return Result(CryptStatus::kNoInputName, "请指定输入文件名");
  if (job.output.empty()) return Result(CryptStatus::kNoOutputName, "请指定输出文件名");
  if (job.output == job.input || SameFile(job.input, job.output))
    return Result(CryptStatus::kSameName, "输出文件名 不能与 输入文件名 相同");

  std::unique_ptr<crypto::TBlockCipher> cipher = crypto::MakeCipher(job.cipher);
  if (!cipher) return Result(CryptStatus::kUnknownCipher, "未知的加密算法：" + job.cipher);

  SecretString passphrase;
  if (auto gbk = Utf8ToGbk(job.passphrase)) {
    passphrase.text.swap(*gbk);
  } else {
    return Result(CryptStatus::kBadPassphrase, "密码短语含有 GBK 无法表示的字符");
  }

  File in;
  try {
    in = File::OpenRead(job.input);
  } catch (const IoError&) {
    return Result(CryptStatus::kCannotOpenInput, "无法打开输入文件");
  }
  std::unique_ptr<ReplacingFile> out;
  try {
    out = std::make_unique<ReplacingFile>(job.output);
  } catch (const IoError&) {
    return Result(CryptStatus::kCannotOpenOutput, "无法打开输出文件");
  }

  try {
    SecretBytes<kCheckBytes> check;
    MakeKeyBuffer(passphrase.text, check.bytes);
    Wipe(passphrase.text);
    const int keyBits = std::min(cipher->MaxKeySize(), 256);
    Burner burner{*cipher};
    cipher->Init(check.bytes, keyBits, nullptr);
    cipher->EncryptCBC(check.bytes, check.bytes, kCheckBytes);
    cipher->Reset();

    const std::uint64_t total = in.Size();
    if (direction == Direction::kEncrypt) {
      out->Write(check.bytes, kCheckBytes);
    } else {
      SecretBytes<kCheckBytes> stored;
      in.ReadExact(stored.bytes, kCheckBytes);
      if (!std::equal(stored.bytes, stored.bytes + kCheckBytes, check.bytes))
        return Result(CryptStatus::kWrongPassphrase, "密码短语错误");
    }

    SecretBytes<kChunk> chunk;
    std::uint64_t done = direction == Direction::kEncrypt ? 0 : kCheckBytes;
    for (;;) {
      const std::size_t n = in.Read(chunk.bytes, kChunk);
      if (direction == Direction::kEncrypt)
        cipher->EncryptCBC(chunk.bytes, chunk.bytes, n);
      else
        cipher->DecryptCBC(chunk.bytes, chunk.bytes, n);
      out->Write(chunk.bytes, n);
      done += n;
      if (job.progress) job.progress(done, total);
      if (n < kChunk) break;
    }
    in.Close();
    out->Commit();
  } catch (const Error& e) {
    return Result(CryptStatus::kFailed, WithFullStop(e.what()));
  }

  if (direction == Direction::kEncrypt)
    return Result(CryptStatus::kOk, EncryptedMessage(job.output, cipher->Algorithm()));
  return Result(CryptStatus::kOk, "文件已被解密");
}

}  // namespace

void MakeKeyBuffer(std::string_view passphraseBytes, std::uint8_t (&keyBuffer)[32]) {
  std::fill(std::begin(keyBuffer), std::end(keyBuffer), std::uint8_t{0xFF});
  crypto::TSha1 sha;
  sha.Init();
  sha.UpdateStr(passphraseBytes);
  sha.Final(keyBuffer);
}

std::string EncryptedMessage(std::string_view output, std::string_view cipher) {
  std::string s = "成功，文件已被加密！\r重要提示，请牢记您的输出文件为：\r";
  s.append(20, ' ');
  s.append(output).append("\r被加密以<\r").append(cipher).append(">算法");
  return s;
}

CryptOutcome EncryptFile(const CryptJob& job) { return Run(job, Direction::kEncrypt); }
CryptOutcome DecryptFile(const CryptJob& job) { return Run(job, Direction::kDecrypt); }

}  // namespace quelda::tools
