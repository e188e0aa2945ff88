/*
 * Registers the algorithms, encrypt, decrypt, upgrade and hash subcommands on a CLI11 app. Each
 * command's options live in a struct held by a shared_ptr: CLI11 writes into it while parsing, and
 * the OnRun lambda that captures the pointer reads it later, after AddEngineCommands has returned.
 * The three crypt commands share AddCryptOptions and RunCrypt, told apart by Mode. RunCrypt checks
 * the option mix, gets the passphrase from a file or a hidden prompt, runs the tools job under a
 * progress bar and reports. The hash command picks RunCheck, RunExpect, RunCompare or RunHash from
 * its flags, and each of these flushes standard output before writing standard error, so data
 * lines and messages keep their order on a shared terminal.
 */
#include "cli/EngineCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Common.h"
#include "crypto/Registry.h"
#include "tools/Age.h"
#include "tools/Checksum.h"
#include "tools/Encryption.h"
#include "tools/FileHash.h"
#include "tools/Strength.h"

namespace quelda::cli {
namespace {

// Takes the name field of each registry entry, in registry order, for help texts and the IsMember
// checks.
template <class Entries>
std::vector<std::string> NamesOf(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.emplace_back(e.name);
  return names;
}

// The separator goes before every name except the first, judged by s still being empty: {"A", "B",
// "C"} gives "A, B, C", and no names gives "".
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
  // For "-" the File gets a duplicate of descriptor 0 rather than standard input's own descriptor.
  // A failed dup or open is thrown as an IoError built from errno, for RunCrypt to report.
  tools::File in = name == "-" ? tools::File(::dup(STDIN_FILENO)) : tools::File::OpenRead(name);
  if (!in.IsOpen()) throw tools::IoError::FromErrno(errno);
  char buffer[4096];
  for (;;) {
    const std::size_t n = in.Read(buffer, sizeof buffer);
    // The limit is checked before appending. With 63,000 bytes held and a full 4,096-byte read,
    // the total is 67,096 > 65,536, so the read is refused and the buffer wiped. A file of exactly
    // 64 KiB passes: its last, empty read adds nothing.
    if (out.text.size() + n > kMaxPassphraseFile) {
      crypto::SecureFill(buffer, 0, sizeof buffer);
      return false;
    }
    // The new buffer is reserved at twice the needed size. For example, 4,096 held plus 4,096 read
    // reserves 16,384. The swap leaves the old, smaller buffer in bigger, so it leaves with a
    // Secret and is not freed by a plain std::string reallocation.
    if (out.text.size() + n > out.text.capacity()) {  // grow without leaving copies behind
      Secret bigger;
      bigger.text.reserve(2 * (out.text.size() + n));
      bigger.text = out.text;
      out.text.swap(bigger.text);
    }
    out.text.append(buffer, n);
    // A read shorter than the buffer is taken as the end of the file.
    if (n < sizeof buffer) break;
  }
  crypto::SecureFill(buffer, 0, sizeof buffer);
  // Only one line end is dropped: "pw\r\n" becomes "pw", and "pw\n\n" becomes "pw\n".
  if (!out.text.empty() && out.text.back() == '\n') {
    out.text.pop_back();
    if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
  }
  return true;
}

// Chooses the help texts, which options are added and which tools operation RunCrypt runs.
enum class Mode { kEncrypt, kDecrypt, kUpgrade };

// Filled by AddCryptOptions. The Option pointers let RunCrypt see whether an option was given on
// the command line (count), which a field holding its default cannot tell. armorOption and
// workFactorOption stay null for decrypt.
struct CryptOptions {
  std::string cipher = "Blowfish";
  std::string passphraseFile;
  std::string input;
  std::string output;
  std::string format = "legacy";
  bool armor = false;
  int workFactor = tools::kAgeDefaultWorkFactor;
  CLI::Option* cipherOption = nullptr;
  CLI::Option* armorOption = nullptr;
  CLI::Option* workFactorOption = nullptr;
};

// The work factor is limited to the tools' range at parse time, so a value outside it is a usage
// error before RunCrypt runs.
void AddAgeOptions(CLI::App* cmd, CryptOptions& o) {
  o.armor = false;
  o.armorOption = cmd->add_flag("--armor", o.armor,
                                "Write the age file as ASCII armor (-----BEGIN AGE ENCRYPTED FILE-----)");
  o.workFactorOption = cmd->add_option("--work-factor", o.workFactor, "log2 of scrypt's N for the age file")
                           ->check(CLI::Range(tools::kAgeMinWorkFactor, tools::kAgeMaxWorkFactor))
                           ->capture_default_str();
}

// -c is required only for upgrade and shows its default otherwise. --format exists only for
// encrypt, and the age options exist for encrypt and upgrade.
void AddCryptOptions(CLI::App* cmd, CryptOptions& o, Mode mode) {
  // Built once from the cipher registry on first use and shared by all three commands.
  static const std::vector<std::string> ciphers = NamesOf(crypto::Ciphers());
  const std::string cipherHelp = mode == Mode::kEncrypt ? "Cipher of the legacy format, ignoring case: "
                                 : mode == Mode::kDecrypt
                                     ? "Cipher of a legacy file (an age file is recognised "
                                       "by its header), ignoring case: "
                                     : "Cipher of the legacy file, ignoring case: ";
  o.cipherOption = cmd->add_option("-c,--cipher", o.cipher, cipherHelp + Joined(ciphers))
                       ->check(CLI::IsMember(ciphers, CLI::ignore_case));
  if (mode == Mode::kUpgrade) {
    o.cipherOption->required();
  } else {
    o.cipherOption->capture_default_str();
  }
  if (mode == Mode::kEncrypt) {
    cmd->add_option("--format", o.format,
                    "legacy: the Quelda 3.3 file under the cipher -c; age: an age v1 file under the "
                    "passphrase (scrypt), which the age tool opens")
        ->check(CLI::IsMember({"legacy", "age"}))
        ->capture_default_str();
  }
  // Decrypt gets neither age option, so its armor and work-factor pointers stay null. RunCrypt
  // dereferences them only when encrypting.
  if (mode != Mode::kDecrypt) AddAgeOptions(cmd, o);
  cmd->add_option("--passphrase-file", o.passphraseFile,
                  "Read the passphrase from FILE (\"-\": standard input; asked without echo when "
                  "that is a terminal), at most 64 KiB, without one trailing line end; "
                  "otherwise it is asked on the terminal")
      ->type_name("FILE");
  cmd->add_option("INPUT", o.input, "Input file")->required();
  cmd->add_option("OUTPUT", o.output, "Output file (replaced only when the operation succeeds)")
      ->required();
}

// Checks the options, obtains the passphrase, rates it when encrypting, runs the job chosen by
// mode and prints the result. The result text goes to standard error when OUTPUT is standard
// output.
int RunCrypt(const CryptOptions& o, Mode mode) {
  const bool encrypt = mode == Mode::kEncrypt;
  // Only encrypt reads --format. Upgrade always writes an age file through UpgradeToAge.
  const bool age = encrypt && o.format == "age";
  if (encrypt) {
    // count() tells an option that was given from a default, which always fills the field.
    if (age && o.cipherOption->count() > 0) return UsageError("-c/--cipher applies to --format legacy only");
    if (!age && (o.armorOption->count() > 0 || o.workFactorOption->count() > 0))
      return UsageError("--armor and --work-factor apply to --format age only");
  }
  Secret passphrase;
  // "-" on a terminal is somebody typing: asked without echo, as without
  // the option.
  const bool fromFile = !o.passphraseFile.empty() && !(o.passphraseFile == "-" && StdinIsTerminal());
  // Passphrase-file errors are plain failures (exit 1). A missing terminal is a usage error (exit
  // 2).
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
    // ReadHidden returns nothing either on a stop signal, giving kExitFailed (which OnRun turns
    // into 128 + the signal), or at the end of input, giving a usage error.
    if (!first) return StopSignal() != 0 ? kExitFailed : UsageError("no passphrase given");
    // The swap moves the typed text into the Secret, and the wipe then clears whatever the
    // optional's string still holds.
    passphrase.text.swap(*first);
    tools::Wipe(*first);
    if (encrypt) {
      Secret again;
      auto second = ReadHidden("再次输入密码短语: ");
      if (!second) return StopSignal() != 0 ? kExitFailed : UsageError("no passphrase given");
      again.text.swap(*second);
      tools::Wipe(*second);
      // Only encrypting asks twice. Decrypt and upgrade take the first entry.
      if (again.text != passphrase.text) return Fail("两次输入的密码短语不一致");
    }
  }

  // A passphrase that one graphics card guesses within a year, for this
  // format and cipher, is pointed out once the file is written with it.
  std::optional<tools::Strength> strength;
  if (encrypt) strength = tools::RatePassphrase(passphrase.text, {age, o.cipher, o.workFactor});

  ProgressBar bar(mode == Mode::kEncrypt ? "加密" : mode == Mode::kDecrypt ? "解密" : "转换");
  tools::CryptJob job{o.cipher, o.input, o.output, tools::SecretString(std::move(passphrase.text))};
  const tools::JobControl control = bar.Control();
  const tools::AgeOptions ageOptions{o.armor, o.workFactor};
  tools::Outcome r;
  switch (mode) {
    case Mode::kEncrypt:
      r = age ? tools::EncryptAgeFile(job, ageOptions, control) : tools::EncryptFile(job, control);
      break;
    case Mode::kDecrypt: r = tools::DecryptFile(job, control); break;
    case Mode::kUpgrade: r = tools::UpgradeToAge(job, ageOptions, control); break;
  }
  // Finishing the bar erases its line before any message is printed.
  bar.Finish();
  if (!r.Ok()) return FailWith(r);
  // When OUTPUT is the standard output stream, the success text goes to standard error so it does
  // not mix with the data.
  Inform(r.text, IsStandardOutput(o.output));
  // The strength warning comes after the success text and only when the estimate is under a year.
  if (strength && strength->seconds < tools::kSecondsPerYear) Inform(strength->text, true);
  return kExitOk;
}

// ---- hash ---------------------------------------------------------------------

struct HashOptions {
  std::string algorithm = "Haval";
  std::string expect;
  bool compare = false, check = false, recursive = false;
  std::vector<std::string> files;
};

// Hashes a file with a progress bar and prints its checksum line, or its
// error on standard error (status becomes kExitFailed then). The digest, or
// nullopt when there is none.
std::optional<std::string> PrintDigest(const std::string& algorithm, const std::string& file, int& status) {
  ProgressBar bar(file);
  const tools::Result<std::string> r = tools::HashFile(algorithm, file, bar.Control());
  bar.Finish();
  if (r.Ok()) {
    // Checksum lines go to standard output, so they can be redirected into a checksum file.
    std::cout << tools::ChecksumLineOf(r.value, file) << '\n';
    return r.value;
  }
  // Status is marked failed even for a cancelled hash. Only the message is left out, since the
  // exit status already tells.
  status = kExitFailed;
  if (!r.Cancelled()) {
    std::cout.flush();
    Fail(file + ": " + MessageOf(r));
  }
  return std::nullopt;
}

// Prints the verdict on standard error; kExitOk when it is good.
int Verdict(bool good, const std::string& text) {
  // Flushing here puts the checksum lines already printed before the verdict on a shared terminal.
  std::cout.flush();
  if (!good) return Fail(text);
  Inform(text, true);
  return kExitOk;
}

// Prints the checksum line of every file, and with -r of every regular file
// below the folders among them.
int RunHash(const HashOptions& o) {
  // Once set to kExitFailed, status never returns to kExitOk. A stop signal ends the loop between
  // files.
  int status = kExitOk;
  for (const std::string& entry : o.files) {
    if (StopSignal() != 0) break;
    struct stat st {};
    // Without -r, when stat fails, or for anything that is not a folder, the entry is hashed as a
    // file. A missing name then gets its error from HashFile.
    if (!o.recursive || ::stat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      PrintDigest(o.algorithm, entry, status);
      continue;
    }
    const tools::Result<tools::FolderListing> listing =
        tools::ListFilesBelow(entry, tools::JobControl{StopToken(), {}});
    if (!listing.Ok()) {
      if (!listing.Cancelled()) status = Fail(listing.text);
      continue;
    }
    std::cout.flush();
    // Each listing error is printed and fails the command, but the files that were found are still
    // hashed.
    for (const std::string& error : listing.value.errors) status = Fail(error);
    for (const std::string& file : listing.value.files) {
      if (StopSignal() != 0) break;
      PrintDigest(o.algorithm, file, status);
    }
  }
  std::cout.flush();
  return StopSignal() != 0 ? kExitFailed : status;
}

int RunExpect(const HashOptions& o) {
  // The expected value is parsed before the file is read, so a malformed value fails without
  // hashing anything.
  if (o.files.size() != 1) return UsageError("--expect takes one file");
  const tools::Result<std::string> expected = tools::ParseExpectedDigest(o.algorithm, o.expect);
  if (!expected.Ok()) return FailWith(expected);
  int status = kExitOk;
  const std::optional<std::string> digest = PrintDigest(o.algorithm, o.files[0], status);
  // The error has already been printed by PrintDigest, and status is kExitFailed.
  if (!digest) return status;
  const bool match = *digest == expected.value;
  return Verdict(
      match, o.files[0] + ": " + std::string(match ? tools::kMatchesExpected : tools::kDiffersFromExpected));
}

int RunCompare(const HashOptions& o) {
  if (o.files.size() != 2) return UsageError("--compare takes two files");
  int status = kExitOk;
  const std::optional<std::string> first = PrintDigest(o.algorithm, o.files[0], status);
  // If the first file fails without a stop signal, the second is still hashed so both errors show.
  // If a stop signal came, the command ends at once.
  if (!first && StopSignal() != 0) return status;
  const std::optional<std::string> second = PrintDigest(o.algorithm, o.files[1], status);
  if (!first || !second) return status;
  return Verdict(*first == *second,
                 std::string(*first == *second ? tools::kFilesEqual : tools::kFilesDiffer));
}

int RunCheck(const HashOptions& o) {
  int status = kExitOk;
  for (const std::string& file : o.files) {
    // "-" is standard input, its names relative to the working folder.
    const bool standardInput = file == "-";
    const std::string shown = standardInput ? "标准输入" : file;
    tools::Result<tools::ChecksumList> list;
    if (standardInput) {
      tools::File in(::dup(STDIN_FILENO));
      if (in.IsOpen()) {
        // The empty base makes the names in the lines relative to the working folder.
        list = tools::ReadChecksumLines(o.algorithm, in, "");
      } else {
        list = tools::Outcome::Failed(tools::ErrnoErrorText(errno));
      }
    } else {
      list = tools::ReadChecksumFile(o.algorithm, file);
    }
    // A cancelled read of one checksum file ends the whole command, skipping the remaining
    // checksum files.
    if (list.Cancelled()) return kExitFailed;
    if (!list.Ok()) {
      std::cout.flush();
      status = Fail(shown + ": " + MessageOf(list));
      continue;
    }
    // Starts with no checked files and carries the list's malformed and anotherHashFits fields
    // into the warnings and the verdict.
    tools::ChecksumReport report{{}, list.value.malformed, list.value.anotherHashFits};
    for (const tools::ChecksumEntry& entry : list.value.entries) {
      ProgressBar bar(entry.shown);
      std::optional<tools::CheckedFile> checked = tools::CheckEntry(entry, bar.Control());
      bar.Finish();
      // When CheckEntry gives nothing, the command ends with kExitFailed and no warnings for this
      // checksum file.
      if (!checked) {
        std::cout.flush();
        return kExitFailed;
      }
      // An unreadable file gets its reason on standard error, then its check line like every other
      // entry.
      if (checked->verdict == tools::FileVerdict::kUnreadable) {
        std::cout.flush();
        std::cerr << entry.shown << ": " << checked->reason << '\n';
      }
      std::cout << tools::CheckLineOf(*checked) << '\n';
      report.files.push_back(std::move(*checked));
    }
    std::cout.flush();
    // A checksum file with no usable lines is a failure. The hint about another algorithm comes
    // only when the lines fit one.
    if (report.files.empty()) {
      status = Fail(shown + ": " + std::string(tools::kNoChecksumLines));
      if (report.anotherHashFits) Fail("这些行的哈希值适合另一种算法，请用 -a 选择");
      continue;
    }
    for (const std::string& warning : tools::ChecksumWarnings(report)) std::cerr << warning << '\n';
    // Each checksum file is judged on its own report, and any failed report fails the command.
    if (!report.Passed()) status = kExitFailed;
  }
  return status;
}

}  // namespace

// Each options struct is held by a shared_ptr captured by its lambda, keeping the storage CLI11
// writes into alive for the whole run.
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
  AddCryptOptions(encrypt, *encOptions, Mode::kEncrypt);
  OnRun(encrypt, [encOptions] { return RunCrypt(*encOptions, Mode::kEncrypt); });

  auto decOptions = std::make_shared<CryptOptions>();
  CLI::App* decrypt = app.add_subcommand("decrypt", "Decrypt a file made by encrypt, or an age file");
  AddCryptOptions(decrypt, *decOptions, Mode::kDecrypt);
  OnRun(decrypt, [decOptions] { return RunCrypt(*decOptions, Mode::kDecrypt); });

  auto upOptions = std::make_shared<CryptOptions>();
  CLI::App* upgrade = app.add_subcommand(
      "upgrade", "Turn a legacy encrypted file into an age file under the same passphrase, in one pass");
  AddCryptOptions(upgrade, *upOptions, Mode::kUpgrade);
  OnRun(upgrade, [upOptions] { return RunCrypt(*upOptions, Mode::kUpgrade); });

  auto hashOptions = std::make_shared<HashOptions>();
  // Built once from the hash registry, for the help text and the -a check.
  static const std::vector<std::string> hashes = NamesOf(crypto::Hashes());
  CLI::App* hash = app.add_subcommand(
      "hash",
      "Print the digest of files (digest, two blanks, name), or check digests against an expected "
      "value, each other or a checksum file");
  hash->add_option("-a,--algorithm", hashOptions->algorithm, "Hash, ignoring case: " + Joined(hashes))
      ->check(CLI::IsMember(hashes, CLI::ignore_case))
      ->capture_default_str();
  CLI::Option* expect = hash->add_option("--expect", hashOptions->expect,
                                         "Compare the digest of FILE with this value (hexadecimal, any case, "
                                         "\"$\" optional); exit 0 only on a match");
  CLI::Option* compare = hash->add_flag("--compare", hashOptions->compare,
                                        "Compare the digests of two files; exit 0 only when equal");
  CLI::Option* check = hash->add_flag(
      "-c,--check", hashOptions->check,
      "Check the files that checksum files name, as sha1sum -c: lines \"$HEX  NAME\", \"HEX  NAME\", "
      "\"HEX *NAME\" (read with -a) or \"SHA1 (NAME) = HEX\" (RIPEMD160, HAVAL); names relative to the "
      "checksum file's folder (\"-\": standard input, names relative to the working folder)");
  CLI::Option* recursive = hash->add_flag(
      "-r,--recursive", hashOptions->recursive,
      "Hash every regular file below the folders given, in byte order (symbolic links left out)");
  // CLI11 rejects any two of these four modes given together as a parse error, which makes the
  // exit status 2.
  expect->excludes(compare)->excludes(check)->excludes(recursive);
  compare->excludes(check)->excludes(recursive);
  check->excludes(recursive);
  hash->add_option("FILE", hashOptions->files, "Files to hash (checksum files with --check)")->required();
  // The order decides among modes: check, then --expect (tested by count, so an empty value given
  // explicitly still selects it), then compare, otherwise plain hashing.
  OnRun(hash, [hashOptions, expect] {
    const HashOptions& o = *hashOptions;
    if (o.check) return RunCheck(o);
    if (expect->count() != 0) return RunExpect(o);
    if (o.compare) return RunCompare(o);
    return RunHash(o);
  });
}

}  // namespace quelda::cli
