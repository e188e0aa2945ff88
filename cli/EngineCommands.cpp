#include "cli/EngineCommands.h"

#include <unistd.h>

#include <cerrno>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Common.h"
#include "crypto/Registry.h"
#include "tools/Encryption.h"
#include "tools/FileHash.h"

namespace quelda::cli {
namespace {

template <class Entries>
std::vector<std::string> NamesOf(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.emplace_back(e.name);
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s.append(s.empty() ? "" : ", ").append(n);
  return s;
}

// ---- passphrases ------------------------------------------------------------

using Secret = tools::SecretString;

// A passphrase file is read up to this size; a larger one is refused (it is
// not a passphrase, and /dev/zero would never end).
constexpr std::size_t kMaxPassphraseFile = 64 * 1024;

// Reads the whole file (standard input for "-") and drops one trailing line
// end. False when the file is larger than kMaxPassphraseFile. Throws
// tools::IoError.
bool ReadPassphraseFile(const std::string& name, Secret& out) {
  tools::File in = name == "-" ? tools::File(::dup(STDIN_FILENO)) : tools::File::OpenRead(name);
  if (!in.IsOpen()) throw tools::IoError::FromErrno(errno);
  char buffer[4096];
  for (;;) {
    const std::size_t n = in.Read(buffer, sizeof buffer);
    if (out.text.size() + n > kMaxPassphraseFile) {
      crypto::SecureFill(buffer, 0, sizeof buffer);
      return false;
    }
    if (out.text.size() + n > out.text.capacity()) {  // grow without leaving copies behind
      Secret bigger;
      bigger.text.reserve(2 * (out.text.size() + n));
      bigger.text = out.text;
      out.text.swap(bigger.text);
    }
    out.text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  crypto::SecureFill(buffer, 0, sizeof buffer);
  if (!out.text.empty() && out.text.back() == '\n') {
    out.text.pop_back();
    if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
  }
  return true;
}

struct CryptOptions {
  std::string cipher = "Blowfish";
  std::string passphraseFile;
  std::string input;
  std::string output;
};

void AddCryptOptions(CLI::App* cmd, CryptOptions& o) {
  static const std::vector<std::string> ciphers = NamesOf(crypto::Ciphers());
  cmd->add_option("-c,--cipher", o.cipher, "Cipher, ignoring case: " + Joined(ciphers))
      ->check(CLI::IsMember(ciphers, CLI::ignore_case))
      ->capture_default_str();
  cmd->add_option("--passphrase-file", o.passphraseFile,
                  "Read the passphrase from FILE (\"-\": standard input; asked without echo when "
                  "that is a terminal), at most 64 KiB, without one trailing line end; "
                  "otherwise it is asked on the terminal")
      ->type_name("FILE");
  cmd->add_option("INPUT", o.input, "Input file")->required();
  cmd->add_option("OUTPUT", o.output, "Output file (replaced only when the operation succeeds)")
      ->required();
}

int RunCrypt(const CryptOptions& o, bool encrypt) {
  Secret passphrase;
  // "-" on a terminal is somebody typing: asked without echo, as without
  // the option.
  const bool fromFile = !o.passphraseFile.empty() && !(o.passphraseFile == "-" && StdinIsTerminal());
  if (fromFile) {
    try {
      if (!ReadPassphraseFile(o.passphraseFile, passphrase))
        return Fail("密码短语文件 " + o.passphraseFile + " 超过 64 KiB，不是密码短语");
    } catch (const tools::Error& e) {
      return Fail("无法读取密码短语文件 " + o.passphraseFile + ": " + tools::WithFullStop(e.what()));
    }
  } else if (!StdinIsTerminal()) {
    return UsageError("no terminal to ask for the passphrase; use --passphrase-file FILE");
  } else {
    auto first = ReadHidden("密码短语: ");
    if (!first) return StopSignal() != 0 ? kExitFailed : UsageError("no passphrase given");
    passphrase.text.swap(*first);
    tools::Wipe(*first);
    if (encrypt) {
      Secret again;
      auto second = ReadHidden("再次输入密码短语: ");
      if (!second) return StopSignal() != 0 ? kExitFailed : UsageError("no passphrase given");
      again.text.swap(*second);
      tools::Wipe(*second);
      if (again.text != passphrase.text) return Fail("两次输入的密码短语不一致");
    }
  }

  ProgressBar bar(encrypt ? "加密" : "解密");
  tools::CryptJob job{o.cipher, o.input, o.output, tools::SecretString(std::move(passphrase.text))};
  const tools::JobControl control = bar.Control();
  const tools::Outcome r = encrypt ? tools::EncryptFile(job, control) : tools::DecryptFile(job, control);
  bar.Finish();
  if (!r.Ok()) return FailWith(r);
  Inform(r.text, IsStandardOutput(o.output));
  return kExitOk;
}

}  // namespace

void AddEngineCommands(CLI::App& app) {
  CLI::App* algorithms = app.add_subcommand("algorithms", "List the ciphers and hashes");
  OnRun(algorithms, [] {
    std::cout << "ciphers:\n";
    for (const auto& c : crypto::Ciphers()) std::cout << c.name << '\n';
    std::cout << "hashes:\n";
    for (const auto& h : crypto::Hashes()) std::cout << h.name << '\n';
    std::cout.flush();
    return kExitOk;
  });

  auto encOptions = std::make_shared<CryptOptions>();
  CLI::App* encrypt = app.add_subcommand("encrypt", "Encrypt a file under a passphrase");
  AddCryptOptions(encrypt, *encOptions);
  OnRun(encrypt, [encOptions] { return RunCrypt(*encOptions, true); });

  auto decOptions = std::make_shared<CryptOptions>();
  CLI::App* decrypt = app.add_subcommand("decrypt", "Decrypt a file made by encrypt");
  AddCryptOptions(decrypt, *decOptions);
  OnRun(decrypt, [decOptions] { return RunCrypt(*decOptions, false); });

  struct HashOptions {
    std::string algorithm = "Haval";
    std::vector<std::string> files;
  };
  auto hashOptions = std::make_shared<HashOptions>();
  static const std::vector<std::string> hashes = NamesOf(crypto::Hashes());
  CLI::App* hash = app.add_subcommand("hash", "Print the digest of files: digest, two blanks, name");
  hash->add_option("-a,--algorithm", hashOptions->algorithm, "Hash, ignoring case: " + Joined(hashes))
      ->check(CLI::IsMember(hashes, CLI::ignore_case))
      ->capture_default_str();
  hash->add_option("FILE", hashOptions->files, "Files to hash")->required();
  OnRun(hash, [hashOptions] {
    int status = kExitOk;
    for (const std::string& file : hashOptions->files) {
      ProgressBar bar(file);
      const tools::Result<std::string> r = tools::HashFile(hashOptions->algorithm, file, bar.Control());
      bar.Finish();
      if (r.Ok()) {
        std::cout << r.value << "  " << file << '\n';
      } else if (r.Cancelled()) {
        status = kExitFailed;
        break;
      } else {
        std::cout.flush();
        status = Fail(file + ": " + MessageOf(r));
      }
    }
    std::cout.flush();
    return status;
  });
}

}  // namespace quelda::cli
