// Secrets in memory: passphrases and keys are wiped when they go, so no copy
// outlives its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/CryptoBase.h"

namespace quelda::tools {

// Overwrites a string's bytes with zeros (in a way the optimiser keeps) and
// empties it. For passphrases and keys.
void Wipe(std::string& s) noexcept;

// A secret text (a passphrase), wiped when it goes: its bytes are zeroed on
// destruction, on assignment and in the object a move leaves behind, so no
// copy outlives its owner. Copies are separate secrets, each wiped.
struct SecretString {
  std::string text;

  SecretString() noexcept = default;
  SecretString(const char* s) : text(s) {}             // NOLINT: a literal converts
  SecretString(std::string_view s) : text(s) {}        // NOLINT
  SecretString(std::string&& s) noexcept { Take(s); }  // NOLINT: takes the buffer, wipes s
  SecretString(const SecretString& other) : text(other.text) {}
  SecretString(SecretString&& other) noexcept { Take(other.text); }
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  std::string_view View() const noexcept { return text; }
  bool Empty() const noexcept { return text.empty(); }

 private:
  void Take(std::string& s) noexcept;
};

// A fixed-size buffer for key material, wiped when it goes however the
// operation ends.
template <std::size_t N>
struct SecretBytes {
  alignas(16) std::uint8_t bytes[N];
  ~SecretBytes() { crypto::SecureFill(bytes, 0, N); }
};

}  // namespace quelda::tools
