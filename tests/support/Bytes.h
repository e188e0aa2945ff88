// Bytes for tests: hexadecimal in and out, and fixed pseudo-random patterns.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quelda::test {

using Bytes = std::vector<std::uint8_t>;

// The bytes a text of hexadecimal digit pairs (either case) spells; an odd
// length or a character that is no digit throws.
inline Bytes FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length: " + std::string(hex));
  auto digit = [&](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw std::runtime_error("not hexadecimal: " + std::string(hex));
  };
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  return out;
}

// The same bytes in a string, for file contents.
inline std::string FromHexToString(std::string_view hex) {
  const Bytes b = FromHex(hex);
  return std::string(b.begin(), b.end());
}

inline std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// n bytes of a fixed pseudo-random pattern; another seed, another pattern.
inline Bytes PatternBytes(std::size_t n, unsigned seed = 1) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(gen() & 0xFF);
  return b;
}

// The same as a string, for file contents.
inline std::string Pattern(std::size_t n, unsigned seed = 1) {
  const Bytes b = PatternBytes(n, seed);
  return std::string(b.begin(), b.end());
}

}  // namespace quelda::test
