/*
 * Converts between the binary age bytes and their ASCII armor, and implements the strict base64
 * both use. ArmorSource wraps a raw Source: it checks the begin line when constructed, decodes
 * batches of lines into a buffer that Read drains, and on the end line checks that only white
 * space follows. ArmorSink packs written bytes into 48-byte lines, encodes each as one padded line
 * and writes the text in large blocks; Finish must come last to emit the partial line and the end
 * line.
 */
#include "tools/AgeArmor.h"

namespace quelda::tools::age {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for anything outside the alphabet, including '=' and line ends, so callers reject
// them.
int Sextet(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

class ArmorSource final : public Source {
 public:
  // The begin line is checked here, so input that is not armor is refused before any Read.
  explicit ArmorSource(Source& raw) : fRaw(raw), fText(64 * 1024) {
    std::string line;
    if (!NextLine(line) || line != kArmorBegin) Refuse(kBadArmor);
  }

  std::size_t Read(std::uint8_t* p, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      // A drained buffer triggers another batch unless the end line was seen, so Read returns
      // fewer than n bytes only at the true end.
      if (fAt == fDecoded.size()) {
        if (fEnded) break;
        DecodeMore();
        continue;
      }
      const std::size_t k = std::min(n - done, fDecoded.size() - fAt);
      std::memcpy(p + done, fDecoded.data() + fAt, k);
      fAt += k;
      done += k;
    }
    return done;
  }

 private:
  // The next line without its end; false at the end of the text. A line
  // longer than any the armor has is refused.
  bool NextLine(std::string& line) {
    line.clear();
    for (;;) {
      if (fTextAt == fTextEnd) {
        fTextEnd = fRaw.Read(fText.data(), fText.size());
        fTextAt = 0;
        if (fTextEnd == 0) {
          if (line.empty()) return false;
          break;  // a last line without its line end
        }
      }
      const char c = static_cast<char>(fText[fTextAt++]);
      if (c == '\n') break;
      // Keeps a line from growing without bound; DecodeMore still refuses one over 64 columns once
      // a CR is removed.
      if (line.size() > kColumns + 1) Refuse(kBadArmor);
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  void DecodeMore() {
    fDecoded.clear();
    fAt = 0;
    std::string line;
    // About 48 KiB (1024 full lines) per batch keeps memory bounded however long the file is.
    while (fDecoded.size() < 48 * 1024) {
      if (!NextLine(line)) Refuse(kBadArmor);  // no end line
      if (line == kArmorEnd) {
        if (fLines == 0) Refuse(kBadArmor);
        fEnded = true;
        ExpectOnlyWhiteSpace();
        return;
      }
      // After a short or padded line only the end line may follow, so each byte string has one
      // armored form.
      if (fLastSeen || line.empty() || line.size() > kColumns) Refuse(kBadArmor);
      const std::optional<Bytes> bytes = FromBase64(line, true);
      if (!bytes) Refuse(kBadArmor);
      // A short line, or one that ends in padding, is the last.
      if (line.size() < kColumns || line.back() == '=') fLastSeen = true;
      fDecoded.insert(fDecoded.end(), bytes->begin(), bytes->end());
      ++fLines;
    }
  }

  void ExpectOnlyWhiteSpace() {
    for (;;) {
      for (; fTextAt < fTextEnd; ++fTextAt) {
        const std::uint8_t c = fText[fTextAt];
        // Anything after the end line but spaces, tabs and line ends is reported as a failure, not
        // a refusal.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') Damaged(kTrailing);
      }
      fTextEnd = fRaw.Read(fText.data(), fText.size());
      fTextAt = 0;
      if (fTextEnd == 0) return;
    }
  }

  Source& fRaw;
  Bytes fText;
  std::size_t fTextAt = 0, fTextEnd = 0;
  Bytes fDecoded;
  std::size_t fAt = 0;
  std::size_t fLines = 0;
  bool fLastSeen = false;
  bool fEnded = false;
};

class ArmorSink final : public Sink {
 public:
  explicit ArmorSink(File& out) : fOut(out) { fText.append(kArmorBegin).append("\n"); }
  void Write(const std::uint8_t* p, std::size_t n) override {
    while (n > 0) {
      // Fills the pending line to 48 bytes and encodes it at once, so fHeld stays below 48 between
      // calls.
      const std::size_t k = std::min(n, kLineBytes - fHeld);
      std::memcpy(fLine + fHeld, p, k);
      fHeld += k;
      p += k;
      n -= k;
      if (fHeld == kLineBytes) EmitLine();
    }
  }
  void Finish() override {
    // The partial last line becomes a short base64 line, which ArmorSource reads as the last.
    if (fHeld > 0) EmitLine();
    fText.append(kArmorEnd).append("\n");
    Flush();
  }

 private:
  static constexpr std::size_t kLineBytes = 48;
  void EmitLine() {
    fText.append(Base64({fLine, fHeld}, true)).append("\n");
    fHeld = 0;
    if (fText.size() >= 256 * 1024) Flush();
  }
  void Flush() {
    fOut.Write(fText.data(), fText.size());
    fText.clear();
  }
  File& fOut;
  std::string fText;
  std::uint8_t fLine[kLineBytes];
  std::size_t fHeld = 0;
};

}  // namespace

// Standard base64; with padding "=" to a multiple of four, or without.
std::string Base64(std::span<const std::uint8_t> in, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = in.size() - i; rest > 0) {
    unsigned v = unsigned(in[i]) << 16;
    if (rest == 2) v |= unsigned(in[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    // Example: one remaining byte 0x4D gives "TQ", padded to "TQ=="; two remaining bytes give
    // three characters and one "=".
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<Bytes> FromBase64(std::string_view text, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
  }
  // One leftover character holds only 6 bits, less than a byte, so that length is never valid.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = Sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Example: "TQ" leaves bits 0000 and decodes to 0x4D, while "TR" leaves 0001 and is rejected.
  if (acc != 0) return std::nullopt;  // the unused bits must be zero
  return out;
}

std::unique_ptr<Source> ReadArmor(Source& raw) { return std::make_unique<ArmorSource>(raw); }

std::unique_ptr<Sink> WriteArmor(File& out) { return std::make_unique<ArmorSink>(out); }

}  // namespace quelda::tools::age
