// Internal to the age files: the header under a passphrase. Reading it
// strictly up to its MAC, writing it, the MAC, and the scrypt key that wraps
// the file key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/AgeArmor.h"
#include "tools/AgeFormat.h"

namespace quelda::tools::age {

// A source read through a buffer, for the header's lines; the payload's
// large reads go past it.
class Reader {
 public:
  explicit Reader(Source& source) : fSource(source), fBuffer(4096) {}

  // The next line of the header without its "\n". Counts the header's bytes
  // and refuses one longer than kMaxHeaderBytes; a header cut short is
  // refused too.
  std::string HeaderLine();

  // Everything the header has read so far.
  const std::string& HeaderText() const noexcept { return fHeader; }

  // The bytes after the header.
  std::size_t Read(std::uint8_t* p, std::size_t n);

 private:
  Source& fSource;
  Bytes fBuffer;
  std::size_t fAt = 0, fEnd = 0;
  std::size_t fHeaderBytes = 0;
  std::string fHeader;
};

struct ScryptStanza {
  Secret<kSaltBytes> salt;
  int workFactor = 0;
  Secret<kWrappedKeyBytes> body;
};

// Reads the header up to its MAC: the version line, stanzas, the MAC line.
// Returns the one scrypt stanza; `macText` gets the text the MAC covers
// (up to and including "---") and `mac` the MAC. Refuses anything else
// before any scrypt work.
ScryptStanza ReadHeader(Reader& reader, std::string& macText, Secret<kMacBytes>& mac);

// The key that wraps the file key: scrypt of the passphrase with the
// labelled salt, N = 2^workFactor, r = 8, p = 1.
void ScryptKey(std::string_view passphrase, std::span<const std::uint8_t> salt, int workFactor,
               Secret<kKeyBytes>& key);

// The header's text up to and including "---", the text the MAC covers.
std::string HeaderWithoutMac(std::span<const std::uint8_t> salt, int workFactor,
                             std::span<const std::uint8_t> body);

// HMAC-SHA-256 of `text` under the key HKDF derives from the file key.
void HeaderMac(std::span<const std::uint8_t> fileKey, std::string_view text, Secret<kMacBytes>& mac);

}  // namespace quelda::tools::age
