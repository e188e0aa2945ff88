// Internal to the age files: base64 as the format writes it, and the ASCII
// armor around a whole file, read as a source of the binary file's bytes and
// written as a sink of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/AgeFormat.h"
#include "tools/Files.h"

namespace quelda::tools::age {

// Standard base64; with padding "=" to a multiple of four, or without.
std::string Base64(std::span<const std::uint8_t> in, bool pad);

// Strict decoding: only the alphabet, padding exactly where `padded` asks for
// it (and nowhere without it), and the unused low bits of the last character
// zero, so every byte string has one encoding. nullopt otherwise.
std::optional<Bytes> FromBase64(std::string_view text, bool padded);

// The bytes of the binary age file.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes; fewer only at the end.
  virtual std::size_t Read(std::uint8_t* p, std::size_t n) = 0;
};

// A file from its start: the bytes already read from it, then the rest.
class FileSource final : public Source {
 public:
  FileSource(File& file, std::string first) : fFile(file), fFirst(std::move(first)) {}
  std::size_t Read(std::uint8_t* p, std::size_t n) override {
    const std::size_t k = std::min(n, fFirst.size() - fAt);
    std::memcpy(p, fFirst.data() + fAt, k);
    fAt += k;
    return k + (k < n ? fFile.Read(p + k, n - k) : 0);
  }

 private:
  File& fFile;
  std::string fFirst;
  std::size_t fAt = 0;
};

// The armored file's text decoded. The armor is parsed strictly: the begin
// line, lines of 64 columns of padded base64 with a last line of 64 or fewer,
// the end line, then nothing but white space. Lines may end in CR LF. The
// begin line is read here.
std::unique_ptr<Source> ReadArmor(Source& raw);

// Where the sealed bytes go: straight to the file, or armored.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const std::uint8_t* p, std::size_t n) = 0;
  virtual void Finish() {}
};

class FileSink final : public Sink {
 public:
  explicit FileSink(File& out) : fOut(out) {}
  void Write(const std::uint8_t* p, std::size_t n) override { fOut.Write(p, n); }

 private:
  File& fOut;
};

// Lines of 64 columns of padded base64 (48 bytes each) between the begin
// and end lines.
std::unique_ptr<Sink> WriteArmor(File& out);

}  // namespace quelda::tools::age
