// Files in the age v1 format (age-encryption.org/v1) under a passphrase:
// one scrypt stanza, the header MAC, and the payload in 64 KiB chunks sealed
// with ChaCha20-Poly1305, binary or in ASCII armor. The primitives (scrypt,
// ChaCha20-Poly1305, HMAC-SHA-256, random bytes) come from libsodium; the
// format (header, stanzas, base64, armor, chunking) is written here.
//
// The passphrase's UTF-8 bytes key the file, exactly as typed. Decryption
// parses the header strictly, checks its MAC before any payload and
// authenticates every chunk before it is written; an output file is
// replaced only when the whole file authenticated (an output stream gets
// the authenticated chunks before a failure).
//
// Nothing here shows anything: every outcome is returned with the text the
// user is to see, and no exception leaves these functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/Encryption.h"
#include "tools/Files.h"
#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

// log2 of scrypt's N. The upper bound is also what decryption accepts.
inline constexpr int kAgeDefaultWorkFactor = 18;
inline constexpr int kAgeMinWorkFactor = 10;
inline constexpr int kAgeMaxWorkFactor = 22;

struct AgeOptions {
  bool armor = false;
  int workFactor = kAgeDefaultWorkFactor;
};

// Whether a file's first bytes (kAgeSniffBytes of them, fewer for a shorter
// file) are those of an age file, binary or armored.
inline constexpr std::size_t kAgeSniffBytes = 32;
bool StartsLikeAge(std::string_view firstBytes) noexcept;

// Encrypts job.input into job.output as age; job.cipher is not used.
//   kOk        AgeEncryptedMessage(output)
//   kRefused   "age 格式不接受空的密码短语", "工作因子须在 10 到 22 之间"
// and the name, opening and failure outcomes of EncryptFile.
Outcome EncryptAgeFile(const CryptJob& job, const AgeOptions& options, const JobControl& control = {});

// Decrypts an age file (DecryptFile comes here when the input is one).
//   kOk               "age 文件已被解密"
//   kWrongPassphrase  "密码短语错误"
//   kRefused          a header that is not age's, too long, not under a
//                     passphrase alone, or asks too much work (see Age.cpp)
//   kFailed           a damaged, cut or lengthened payload; a read or write error
Outcome DecryptAgeFile(const CryptJob& job, const JobControl& control = {});
// The same on an input already opened, whose first bytes were read as
// `firstBytes`.
Outcome DecryptOpenedAgeFile(File& in, std::string firstBytes, const CryptJob& job,
                             const JobControl& control);

// Turns a legacy file (job.cipher, keyed by the passphrase's GBK bytes) into
// an age file under the same passphrase (its UTF-8 bytes), in one pass; the
// plaintext never reaches a disk. A wrong passphrase or a short legacy file
// leaves no output.
//   kOk  UpgradedMessage(output)
Outcome UpgradeToAge(const CryptJob& job, const AgeOptions& options, const JobControl& control = {});

std::string AgeEncryptedMessage(std::string_view output);
std::string UpgradedMessage(std::string_view output);

}  // namespace quelda::tools
