#include "tools/Secret.h"

#include <utility>

namespace quelda::tools {

void Wipe(std::string& s) noexcept {
  crypto::SecureFill(s.data(), 0, s.size());
  s.clear();
}

namespace {

// Zeroes every byte the string owns, past its length too (a short string
// keeps its bytes inside the object), and empties it.
void WipeCapacity(std::string& s) noexcept {
  s.resize(s.capacity());  // within the capacity: no allocation, cannot throw
  crypto::SecureFill(s.data(), 0, s.size());
  s.clear();
}

}  // namespace

void SecretString::Take(std::string& s) noexcept {
  text.swap(s);
  WipeCapacity(s);
}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) {
    SecretString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    WipeCapacity(text);
    Take(other.text);
  }
  return *this;
}

SecretString::~SecretString() { WipeCapacity(text); }

}  // namespace quelda::tools
