// Every cipher and hash the program offers. Adding a class here is all it
// takes to list it in both faces, the benchmarks and the contract tests.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

struct CipherEntry {
  std::string_view name;  // the display name, as Algorithm() gives it
  std::unique_ptr<TBlockCipher> (*make)();
};

struct HashEntry {
  std::string_view name;
  std::unique_ptr<THash> (*make)();
};

// In list order: sorted by display name, ignoring case.
std::span<const CipherEntry> Ciphers();
std::span<const HashEntry> Hashes();

// By display name, ignoring case; nullptr when there is none.
std::unique_ptr<TBlockCipher> MakeCipher(std::string_view name);
std::unique_ptr<THash> MakeHash(std::string_view name);

}  // namespace quelda::crypto
