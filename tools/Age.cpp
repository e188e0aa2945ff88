#include "tools/Age.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "crypto/Registry.h"
#include "tools/AgeArmor.h"
#include "tools/AgeFormat.h"
#include "tools/AgeHeader.h"
#include "tools/AgePayload.h"
#include "tools/ChunkReader.h"
#include "tools/Errors.h"
#include "tools/Files.h"
#include "tools/Hkdf.h"
#include "tools/ReplacingFile.h"
#include "tools/Secret.h"
#include "tools/Text.h"

namespace quelda::tools {
namespace {

using namespace age;

// Whether the payload may be written first and the header put in front of
// it afterwards: an empty regular file at its start, not appending. Then
// scrypt runs while the payload is sealed.
bool CanWriteHeaderLast(const File& out) {
  struct stat st {};
  if (::fstat(out.Fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  const int flags = ::fcntl(out.Fd(), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0 && ::lseek(out.Fd(), 0, SEEK_CUR) == 0;
}

void WriteAt(File& out, const std::string& text, off_t at) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t r = ::pwrite(out.Fd(), text.data() + done, text.size() - done, at + off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(errno);
    }
    done += static_cast<std::size_t>(r);
  }
}

// Writes an age file to `out`: the header (its scrypt work, on a thread of
// its own where the header can go in last), then the payload written to it.
class AgeWriter {
 public:
  AgeWriter(File& out, std::string_view passphrase, const AgeOptions& options)
      : fOut(out), fPassphrase(passphrase), fWorkFactor(options.workFactor) {
    InitSodium();
    randombytes_buf(fFileKey.data(), kFileKeyBytes);
    randombytes_buf(fSalt.data(), kSaltBytes);
    std::uint8_t nonce[kNonceBytes];
    randombytes_buf(nonce, kNonceBytes);
    HkdfSha256(fFileKey.span(), nonce, "payload", fPayloadKey.bytes);

    if (options.armor) {
      fSink = WriteArmor(out);
    } else {
      fSink = std::make_unique<FileSink>(out);
    }
    const bool headerLast = !options.armor && CanWriteHeaderLast(out);
    if (headerLast) {
      fHeaderLength = HeaderWithoutMac(fSalt.span(), fWorkFactor, fWrapped.span()).size() + 1 +
                      Base64(fMac.span(), false).size() + 1;
      if (::lseek(out.Fd(), off_t(fHeaderLength), SEEK_SET) < 0) throw IoError::FromErrno(errno);
    } else {
      WrapFileKey();
      const std::string header = Header();
      fSink->Write(AsBytes(header).data(), header.size());
    }
    fSink->Write(nonce, kNonceBytes);
    fSealer = std::make_unique<PayloadSealer>(*fSink, fPayloadKey);
    // Last, so nothing after it can throw and leave the thread running
    // without a destructor to wait for it.
    if (headerLast) {
      fScrypt = ThreadWithoutSignals([this] {
        try {
          WrapFileKey();
        } catch (...) {
          fScryptError = std::current_exception();
        }
      });
    }
  }
  AgeWriter(const AgeWriter&) = delete;
  AgeWriter& operator=(const AgeWriter&) = delete;
  ~AgeWriter() {
    if (fScrypt.joinable()) fScrypt.join();
  }

  void Write(std::span<const std::uint8_t> plain) { fSealer->Write(plain.data(), plain.size()); }

  void Finish() {
    fSealer->Finish();
    fSink->Finish();
    if (fScrypt.joinable()) {
      fScrypt.join();
      if (fScryptError) std::rethrow_exception(fScryptError);
      const std::string header = Header();
      if (header.size() != fHeaderLength) throw Error("age header length");
      WriteAt(fOut, header, 0);
      if (::lseek(fOut.Fd(), 0, SEEK_END) < 0) throw IoError::FromErrno(errno);
    }
  }

 private:
  void WrapFileKey() {
    Secret<kKeyBytes> key;
    ScryptKey(fPassphrase.View(), fSalt.span(), fWorkFactor, key);
    fPassphrase = SecretString();
    const std::uint8_t zeroNonce[12] = {};
    crypto_aead_chacha20poly1305_ietf_encrypt(fWrapped.data(), nullptr, fFileKey.data(), kFileKeyBytes,
                                              nullptr, 0, nullptr, zeroNonce, key.data());
  }

  std::string Header() {
    const std::string text = HeaderWithoutMac(fSalt.span(), fWorkFactor, fWrapped.span());
    HeaderMac(fFileKey.span(), text, fMac);
    return text + " " + Base64(fMac.span(), false) + "\n";
  }

  File& fOut;
  SecretString fPassphrase;
  int fWorkFactor;
  Secret<kFileKeyBytes> fFileKey;
  Secret<kSaltBytes> fSalt;
  Secret<kWrappedKeyBytes> fWrapped;
  Secret<kMacBytes> fMac;
  Secret<kKeyBytes> fPayloadKey;
  std::unique_ptr<Sink> fSink;
  std::unique_ptr<PayloadSealer> fSealer;
  std::size_t fHeaderLength = 0;
  std::thread fScrypt;
  std::exception_ptr fScryptError;
};

Outcome FromAgeError(const AgeError& e) { return Outcome{e.status, std::string(e.text)}; }

std::optional<Outcome> CheckAgeSide(const CryptJob& job, const AgeOptions& options) {
  if (job.passphrase.Empty()) return Outcome::Refused(Status::kRefused, std::string(kEmptyPassphrase));
  if (options.workFactor < kAgeMinWorkFactor || options.workFactor > kAgeMaxWorkFactor)
    return Outcome::Refused(Status::kRefused, std::string(kBadWorkFactor));
  return std::nullopt;
}

std::string RememberOutput(std::string_view head, std::string_view output) {
  std::string s(head);
  s.append("\r重要提示，请牢记您的输出文件为：\r");
  s.append(20, ' ');
  s.append(output);
  return s;
}

// The age side of a job: the rest of `in`, of which `done` bytes are read,
// each chunk worked in place by `work` before it is sealed.
template <class Work>
Outcome WriteAgeFile(const CryptJob& job, const AgeOptions& options, File& in, std::uint64_t done,
                     const JobControl& control, const Work& work) {
  std::unique_ptr<ReplacingFile> out;
  try {
    out = std::make_unique<ReplacingFile>(job.output);
  } catch (const IoError&) {
    return Outcome::Refused(Status::kCannotOpenOutput, "无法打开输出文件");
  }
  try {
    {
      AgeWriter writer(out->Out(), job.passphrase.View(), options);
      ProgressThrottle progress(control.progress);
      const std::uint64_t total = in.Size();
      ChunkReader reader(in);
      for (;;) {
        if (control.StopRequested()) return Outcome::Stopped();
        const std::span<std::uint8_t> chunk = reader.Next();
        work(chunk);
        writer.Write(chunk);
        done += chunk.size();
        progress.Report(done, total);
        if (chunk.size() < reader.ChunkSize()) break;
      }
      if (control.StopRequested()) return Outcome::Stopped();
      writer.Finish();
    }
    in.Close();
    out->Commit();
  } catch (const AgeError& e) {
    return FromAgeError(e);
  } catch (...) {
    return FailureOfCurrentException();
  }
  return Outcome::Done();
}

Outcome EncryptAge(const CryptJob& job, const AgeOptions& options, const JobControl& control) {
  if (auto refused = CheckJobNames(job)) return *refused;
  if (auto refused = CheckAgeSide(job, options)) return *refused;
  File in;
  try {
    in = File::OpenRead(job.input);
  } catch (const IoError&) {
    return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
  }
  Outcome r = WriteAgeFile(job, options, in, 0, control, [](std::span<std::uint8_t>) {});
  if (r.Ok()) r.text = AgeEncryptedMessage(job.output);
  return r;
}

Outcome DecryptAge(File& in, std::string firstBytes, const CryptJob& job, const JobControl& control) {
  const bool armored = !std::string_view(firstBytes).starts_with(std::string(kIntro) + "\n");
  ProgressThrottle progress(control.progress);
  try {
    InitSodium();
    const std::uint64_t total = in.Size();
    FileSource file(in, std::move(firstBytes));
    std::unique_ptr<Source> armor;
    if (armored) armor = ReadArmor(file);
    Reader reader(armored ? *armor : file);
    std::string macText;
    Secret<kMacBytes> mac;
    const ScryptStanza stanza = ReadHeader(reader, macText, mac);

    std::unique_ptr<ReplacingFile> out;
    try {
      out = std::make_unique<ReplacingFile>(job.output, ReplacingFile::Options{.secret = true});  // plaintext
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenOutput, "无法打开输出文件");
    }

    Secret<kFileKeyBytes> fileKey;
    {
      Secret<kKeyBytes> key;
      ScryptKey(job.passphrase.View(), stanza.salt.span(), stanza.workFactor, key);
      const std::uint8_t zeroNonce[12] = {};
      if (crypto_aead_chacha20poly1305_ietf_decrypt(fileKey.data(), nullptr, nullptr, stanza.body.data(),
                                                    kWrappedKeyBytes, nullptr, 0, zeroNonce, key.data()) != 0)
        return Outcome::Refused(Status::kWrongPassphrase, "密码短语错误");
    }
    Secret<kMacBytes> expected;
    HeaderMac(fileKey.span(), macText, expected);
    if (crypto_verify_32(expected.data(), mac.data()) != 0)
      return Outcome::Refused(Status::kRefused, std::string(kBadHeaderMac));

    OpenPayload(reader, fileKey, out->Out(), control, progress, total);
    if (control.StopRequested()) return Outcome::Stopped();
    progress.Report(total, total);  // armor counts more bytes than it decodes
    in.Close();
    out->Commit();
  } catch (const AgeError& e) {
    return FromAgeError(e);
  } catch (...) {
    return FailureOfCurrentException();
  }
  return Outcome::Done(std::string(kDecrypted));
}

}  // namespace

bool StartsLikeAge(std::string_view firstBytes) noexcept {
  return (firstBytes.starts_with(kIntro) && firstBytes.size() > kIntro.size() &&
          firstBytes[kIntro.size()] == '\n') ||
         (firstBytes.size() >= kAgeSniffBytes &&
          kArmorBegin.starts_with(firstBytes.substr(0, kAgeSniffBytes)));
}

std::string AgeEncryptedMessage(std::string_view output) {
  return RememberOutput("成功，文件已被加密为 age 格式！", output);
}

std::string UpgradedMessage(std::string_view output) {
  return RememberOutput("成功，文件已被转换为 age 格式！", output);
}

Outcome EncryptAgeFile(const CryptJob& job, const AgeOptions& options, const JobControl& control) {
  try {
    return EncryptAge(job, options, control);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Outcome DecryptOpenedAgeFile(File& in, std::string firstBytes, const CryptJob& job,
                             const JobControl& control) {
  try {
    return DecryptAge(in, std::move(firstBytes), job, control);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Outcome DecryptAgeFile(const CryptJob& job, const JobControl& control) {
  try {
    if (auto refused = CheckJobNames(job)) return *refused;
    File in;
    try {
      in = File::OpenRead(job.input);
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
    }
    std::string first(kAgeSniffBytes, '\0');
    first.resize(in.Read(first.data(), first.size()));
    if (!StartsLikeAge(first)) return Outcome::Refused(Status::kRefused, std::string(kBadHeader));
    return DecryptAge(in, std::move(first), job, control);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Outcome UpgradeToAge(const CryptJob& job, const AgeOptions& options, const JobControl& control) {
  try {
    if (auto refused = CheckJobNames(job)) return *refused;
    std::unique_ptr<crypto::TBlockCipher> cipher = crypto::MakeCipher(job.cipher);
    if (!cipher) return Outcome::Refused(Status::kRefused, "未知的加密算法：" + job.cipher);
    if (auto refused = CheckAgeSide(job, options)) return *refused;
    SecretString gbk;
    if (auto refused = GbkPassphrase(job, gbk)) return *refused;
    File in;
    try {
      in = File::OpenRead(job.input);
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
    }

    // The legacy side, as decryption opens it: the check block first.
    CipherBurner burner{*cipher};
    SecretBytes<kCheckBlockBytes> stored;
    const std::size_t storedBytes = in.Read(stored.bytes, kCheckBlockBytes);
    if (!OpenLegacyCipher(*cipher, gbk.text, {stored.bytes, storedBytes}))
      return Outcome::Refused(Status::kWrongPassphrase, "密码短语错误");

    Outcome r = WriteAgeFile(job, options, in, kCheckBlockBytes, control, [&](std::span<std::uint8_t> chunk) {
      InPieces(chunk, [&](std::span<std::uint8_t> piece) {
        cipher->DecryptCBC(piece.data(), piece.data(), piece.size());
      });
    });
    if (r.Ok()) r.text = UpgradedMessage(job.output);
    return r;
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace quelda::tools
