// Reads the known-answer files: "name = value" lines, cases separated by
// blank lines, "#" comments.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"

namespace quelda::test {

// A case is one block of lines between blank lines; fields maps each trimmed name to its trimmed
// value, and a name given twice in one block keeps the value given last.
struct VectorCase {
  std::map<std::string, std::string> fields;
  int line = 0;  // where the case starts, for failure messages

  bool Has(const std::string& k) const { return fields.count(k) != 0; }
  // A missing key throws with the case's start line and the key's name, so a malformed vector file
  // fails the test with a message pointing at the right case.
  const std::string& Get(const std::string& k) const {
    auto it = fields.find(k);
    if (it == fields.end()) throw std::runtime_error("case at line " + std::to_string(line) + " has no " + k);
    return it->second;
  }
};

inline std::string VectorPath(const std::string& file) { return std::string(QUELDA_VECTORS_DIR) + "/" + file; }

inline std::vector<VectorCase> ReadVectors(const std::string& file) {
  std::ifstream in(VectorPath(file));
  if (!in) throw std::runtime_error("cannot open vector file " + VectorPath(file));
  std::vector<VectorCase> cases;
  VectorCase current;
  std::string line;
  int number = 0;
  // Empty blocks are dropped, so several blank lines in a row, or a block holding only comments,
  // make no case. Resetting current also resets line for the next block.
  auto flush = [&] {
    if (!current.fields.empty()) cases.push_back(current);
    current = VectorCase{};
  };
  // Strips spaces, tabs and carriage returns at both ends. A line of only those becomes empty and
  // so counts as blank, which lets files with CRLF line ends read the same.
  auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
  };
  while (std::getline(in, line)) {
    ++number;
    const std::string t = trim(line);
    if (t.empty()) {
      flush();
      continue;
    }
    // Only a line whose first non-blank character is '#' is a comment; a '#' inside a value is
    // kept.
    if (t[0] == '#') continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) throw std::runtime_error(file + ":" + std::to_string(number) + ": no '='");
    // The case starts at its first field line, not at any comment line above it.
    if (current.fields.empty()) current.line = number;
    // Splits at the first '=', so a value may itself contain '='.
    current.fields[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
  // Keeps the last case when the file does not end with a blank line.
  flush();
  return cases;
}

// The message of a hash case: "message" (hex) or "message_ascii", times "repeat".
inline Bytes HashMessage(const VectorCase& c) {
  Bytes one;
  if (c.Has("message_ascii")) {
    const std::string& s = c.Get("message_ascii");
    one.assign(s.begin(), s.end());
  } else {
    one = FromHex(c.Get("message"));
  }
  // For example, message_ascii "a" with repeat 1000000 gives a million bytes. A repeat that is not
  // a number makes stoul throw.
  std::size_t repeat = c.Has("repeat") ? std::stoul(c.Get("repeat")) : 1;
  Bytes all;
  all.reserve(one.size() * repeat);
  for (std::size_t i = 0; i < repeat; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

}  // namespace quelda::test
