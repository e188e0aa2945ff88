// Checksum files come from outside: any line gives an entry, a skipped line
// or a malformed one, never a crash; an entry's digest fits its hash, and
// the line written for its name reads back to the same name and digest.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/Registry.h"
#include "fuzz/FuzzCheck.h"
#include "tools/Checksum.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the hash an untagged line is read with.
  const auto hashes = quelda::crypto::Hashes();
  const std::string_view algorithm = hashes[data[0] % hashes.size()].name;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  using quelda::tools::ChecksumLine;
  const ChecksumLine parsed = quelda::tools::ParseChecksumLine(line, algorithm);
  if (parsed.kind != ChecksumLine::Kind::kEntry) return 0;
  const auto& entry = parsed.entry;
  FUZZ_CHECK(!entry.path.empty() && !entry.shown.empty());
  FUZZ_CHECK(entry.digest.size() == 1 + quelda::tools::DigestDigits(entry.algorithm));
  FUZZ_CHECK(entry.digest.find_first_not_of("$0123456789ABCDEF", 1) == std::string::npos);

  const std::string written = quelda::tools::ChecksumLineOf(entry.digest, entry.path);
  FUZZ_CHECK(written.find('\n') == std::string::npos);
  const ChecksumLine again = quelda::tools::ParseChecksumLine(written, entry.algorithm);
  FUZZ_CHECK(again.kind == ChecksumLine::Kind::kEntry);
  FUZZ_CHECK(again.entry.path == entry.path && again.entry.digest == entry.digest);
  return 0;
}
