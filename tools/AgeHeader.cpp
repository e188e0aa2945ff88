/*
 * Parses and builds the passphrase-only age header. Reader buffers the source so HeaderLine yields
 * the header line by line while recording every byte into the text the MAC covers; ReadHeader
 * drives it through the version line, the stanzas and the MAC line, returning the single scrypt
 * stanza. ScryptKey derives the wrapping key, HeaderWithoutMac rebuilds the covered text for
 * writing, and HeaderMac computes the MAC over it with a key derived from the file key.
 */
#include "tools/AgeHeader.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "tools/Age.h"
#include "tools/Hkdf.h"

namespace quelda::tools::age {
namespace {

bool IsArgument(std::string_view a) {
  return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::vector<std::string_view> SplitArguments(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    // Splits on each single space, so two spaces in a row yield an empty part that IsArgument
    // rejects; at least one part is always returned.
    const std::size_t blank = s.find(' ');
    parts.push_back(s.substr(0, blank));
    if (blank == std::string_view::npos) break;
    s.remove_prefix(blank + 1);
  }
  return parts;
}

}  // namespace

std::string Reader::HeaderLine() {
  std::string line;
  for (;;) {
    if (fAt == fEnd) {
      fEnd = fSource.Read(fBuffer.data(), fBuffer.size());
      fAt = 0;
      if (fEnd == 0) Refuse(kBadHeader);
    }
    // The count includes line ends, so a header over 64 KiB is refused even in the middle of a
    // line.
    if (++fHeaderBytes > kMaxHeaderBytes) Refuse(kLongHeader);
    const char c = static_cast<char>(fBuffer[fAt++]);
    fHeader += c;
    if (c == '\n') return line;
    line += c;
  }
}

std::size_t Reader::Read(std::uint8_t* p, std::size_t n) {
  const std::size_t k = std::min(n, fEnd - fAt);
  std::memcpy(p, fBuffer.data() + fAt, k);
  fAt += k;
  // Hands out the bytes buffered past the header first, then reads the rest straight from the
  // source.
  return k + (k < n ? fSource.Read(p + k, n - k) : 0);
}

ScryptStanza ReadHeader(Reader& reader, std::string& macText, Secret<kMacBytes>& mac) {
  if (reader.HeaderLine() != kIntro) Refuse(kBadHeader);
  ScryptStanza scrypt;
  int stanzas = 0;
  bool sawScrypt = false;
  for (;;) {
    const std::string line = reader.HeaderLine();
    if (line.starts_with("---")) {
      // Keeps the text up to and including "---": for a MAC line "--- abc" of 7 characters, drop 7
      // plus the "\n", then restore the 3 dashes.
      macText = reader.HeaderText().substr(0, reader.HeaderText().size() - line.size() - 1 + 3);
      if (line.size() < 4 || line[3] != ' ') Refuse(kBadHeader);
      const std::optional<Bytes> m = FromBase64(std::string_view(line).substr(4), false);
      if (!m || m->size() != kMacBytes) Refuse(kBadHeader);
      std::copy(m->begin(), m->end(), mac.data());
      break;
    }
    if (!line.starts_with("-> ")) Refuse(kBadHeader);
    const std::vector<std::string_view> args = SplitArguments(std::string_view(line).substr(3));
    if (!std::all_of(args.begin(), args.end(), IsArgument)) Refuse(kBadHeader);
    // The body: lines of 64 columns, ended by a shorter one. No stanza we
    // could open holds more than a wrapped file key.
    Bytes body;
    for (;;) {
      const std::string bodyLine = reader.HeaderLine();
      if (bodyLine.size() > kColumns) Refuse(kBadHeader);
      const std::optional<Bytes> b = FromBase64(bodyLine, false);
      if (!b) Refuse(kBadHeader);
      body.insert(body.end(), b->begin(), b->end());
      if (body.size() > kWrappedKeyBytes) Refuse(kBadHeader);
      if (bodyLine.size() < kColumns) break;
    }
    ++stanzas;
    // Other stanzas are only counted; args[0] exists because SplitArguments returns at least one
    // part, and wf below is non-empty because IsArgument checked it.
    if (args[0] != "scrypt") continue;
    // The scrypt stanza: a salt of 16 bytes and log2 N in decimal, without
    // leading zeros, at most kAgeMaxWorkFactor; a body of one wrapped key.
    sawScrypt = true;
    if (args.size() != 3) Refuse(kBadHeader);
    const std::optional<Bytes> salt = FromBase64(args[1], false);
    if (!salt || salt->size() != kSaltBytes) Refuse(kBadHeader);
    const std::string_view wf = args[2];
    if (!std::all_of(wf.begin(), wf.end(), [](char c) { return c >= '0' && c <= '9'; }) || wf[0] == '0')
      Refuse(kBadHeader);
    // At most two digits, so stoi cannot overflow; "23" or "100" give kWorkTooHigh, "22" passes.
    if (wf.size() > 2 || std::stoi(std::string(wf)) > kAgeMaxWorkFactor) Refuse(kWorkTooHigh);
    if (body.size() != kWrappedKeyBytes) Refuse(kBadHeader);
    std::copy(salt->begin(), salt->end(), scrypt.salt.data());
    scrypt.workFactor = std::stoi(std::string(wf));
    std::copy(body.begin(), body.end(), scrypt.body.data());
  }
  // scrypt must be the only stanza: a file also open to other keys would
  // otherwise be taken as one protected by the passphrase alone.
  if (stanzas == 1 && sawScrypt) return scrypt;
  // A scrypt stanza beside others is malformed; a header without one is refused as not
  // passphrase-only.
  if (sawScrypt) Refuse(kBadHeader);
  Refuse(kNotPassphrase);
}

void ScryptKey(std::string_view passphrase, std::span<const std::uint8_t> salt, int workFactor,
               Secret<kKeyBytes>& key) {
  Bytes labelled(kScryptLabel.begin(), kScryptLabel.end());
  labelled.insert(labelled.end(), salt.begin(), salt.end());
  if (crypto_pwhash_scryptsalsa208sha256_ll(
          reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size(), labelled.data(),
          labelled.size(), std::uint64_t{1} << workFactor, 8, 1, key.data(), kKeyBytes) != 0) {
    // Out of memory for a large N becomes bad_alloc; other failures become Error.
    if (errno == ENOMEM) throw std::bad_alloc();
    throw Error("scrypt 失败");
  }
}

std::string HeaderWithoutMac(std::span<const std::uint8_t> salt, int workFactor,
                             std::span<const std::uint8_t> body) {
  return std::string(kIntro) + "\n-> scrypt " + Base64(salt, false) + " " + std::to_string(workFactor) +
         "\n" + Base64(body, false) + "\n---";
}

void HeaderMac(std::span<const std::uint8_t> fileKey, std::string_view text, Secret<kMacBytes>& mac) {
  Secret<kKeyBytes> macKey;
  HkdfSha256(fileKey, {}, "header", macKey.bytes);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, macKey.data(), kKeyBytes);
  crypto_auth_hmacsha256_update(&state, AsBytes(text).data(), text.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  // The HMAC state holds key material and is wiped before returning.
  sodium_memzero(&state, sizeof state);
}

}  // namespace quelda::tools::age
