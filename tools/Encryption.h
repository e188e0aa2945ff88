// Passphrase file encryption: a file is encrypted into another under a
// passphrase with a block cipher of the registry, and decrypted back.
//
// The encrypted file is a 32-byte check block followed by the CBC ciphertext
// of the whole file, nothing else. The key buffer is the SHA-1 digest of the
// passphrase's GBK bytes followed by twelve 0xFF bytes; the cipher takes its
// first min(MaxKeySize, 256) bits, with the IV E(FF..FF). The check block is
// the key buffer encrypted in CBC from that IV; the payload is encrypted in
// CBC from the same IV again, as one stream (read in chunks of whole blocks,
// the next ones read ahead while one is worked on). Decryption compares the
// check block before it writes anything.
//
// Nothing here shows anything: every outcome is returned with the text the
// user is to see, and no exception leaves these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/Job.h"
#include "tools/Outcome.h"
#include "tools/Secret.h"

namespace quelda::tools {

struct CryptJob {
  std::string cipher;       // display name, matched ignoring case
  std::string input, output;
  SecretString passphrase;  // owned, UTF-8; converted to GBK for the key
};

// The outcome's status and text:
//   kOk               encrypted: EncryptedMessage(output, cipher); decrypted: "文件已被解密"
//   kNoInputName      "请指定输入文件名"
//   kNoOutputName     "请指定输出文件名"
//   kSameName         "输出文件名 不能与 输入文件名 相同"
//   kRefused          "未知的加密算法：<name>", "密码短语含有 GBK 无法表示的字符"
//   kCannotOpenInput  "无法打开输入文件"
//   kCannotOpenOutput "无法打开输出文件"
//   kWrongPassphrase  "密码短语错误" (also a wrong cipher)
//   kFailed           the read or write error's text
//   kCancelled        stopped between chunks
// Both leave an existing output unchanged unless they succeed: the result is
// written to a temporary file beside it and renamed into place at the end, so
// a failed or cancelled run leaves no output and no temporary file. A
// decrypted file is a secret: over another user's file it is made as a new
// file of the user's own, readable by that user only (ReplacingFile's
// Options::secret); an encrypted one keeps the replaced file's attributes. The input
// is opened for reading only. Input and output naming the same file (by text,
// or by device and inode through another name or a link) are refused before
// any file is touched. The passphrase's GBK bytes, the key buffer and the
// cipher's key are wiped before returning. Progress counts the input's bytes.
Outcome EncryptFile(const CryptJob& job, const JobControl& control = {});
Outcome DecryptFile(const CryptJob& job, const JobControl& control = {});

// The key buffer of a passphrase given as its stored (GBK) bytes: SHA-1
// digest followed by twelve 0xFF bytes.
void MakeKeyBuffer(std::string_view passphraseBytes, std::uint8_t (&keyBuffer)[32]);

// The success text of an encryption, as the window shows it.
std::string EncryptedMessage(std::string_view output, std::string_view cipher);

}  // namespace quelda::tools
