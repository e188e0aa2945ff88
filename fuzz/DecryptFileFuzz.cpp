// Decrypting a file of arbitrary bytes: the outcome is a decrypted file of
// the right length or a refusal that leaves no output and no temporary file
// behind. Byte 0 picks the cipher, the rest is the encrypted file, legacy or
// age; the passphrase is "fuzz" (the seed corpus holds real files under it,
// the age ones with work factor 10).
#include <dirent.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "crypto/Registry.h"
#include "fuzz/FuzzCheck.h"
#include "tools/Age.h"
#include "tools/Encryption.h"

namespace {

// A fresh folder for the run, removed when the fuzzer exits.
const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/quelda-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(name) != nullptr);
    return std::string(name) + "/";
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      ::unlink((Folder() + "in").c_str());
      ::rmdir(Folder().c_str());
    });
    return true;
  }();
  (void)cleanup;
  return folder;
}

int EntriesIn(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  FUZZ_CHECK(d != nullptr);
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  ::closedir(d);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An age header may ask for scrypt work of up to 4 GiB; beyond 2^12 the
  // run would only measure memory.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (const std::size_t at = bytes.find("-> scrypt "); at != std::string_view::npos) {
    const std::size_t blank = bytes.find(' ', at + 10);
    if (blank != std::string_view::npos && blank + 2 < bytes.size() && bytes[blank + 1] >= '1' &&
        bytes[blank + 1] <= '9' && bytes[blank + 2] >= '0' && bytes[blank + 2] <= '9' &&
        (bytes[blank + 1] > '1' || bytes[blank + 2] > '2'))
      return 0;
  }
  const auto ciphers = quelda::crypto::Ciphers();
  const std::string input = Folder() + "in", output = Folder() + "out";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  quelda::tools::CryptJob job;
  job.cipher = std::string(ciphers[data[0] % ciphers.size()].name);
  job.input = input;
  job.output = output;
  job.passphrase = "fuzz";
  const bool ok = quelda::tools::DecryptFile(job).Ok();

  struct stat st {};
  if (ok) {
    FUZZ_CHECK(::stat(output.c_str(), &st) == 0);
    if (quelda::tools::StartsLikeAge(bytes.substr(0, quelda::tools::kAgeSniffBytes)))
      FUZZ_CHECK(static_cast<std::size_t>(st.st_size) + 32 < size - 1);  // header, nonce and a tag at least
    else
      FUZZ_CHECK(static_cast<std::size_t>(st.st_size) + 32 == size - 1);
    ::unlink(output.c_str());
  } else {
    FUZZ_CHECK(::stat(output.c_str(), &st) != 0);
  }
  FUZZ_CHECK(EntriesIn(Folder()) == 1);  // the input alone
  return 0;
}
