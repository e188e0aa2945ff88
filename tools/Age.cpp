#include "tools/Age.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/Registry.h"
#include "tools/ChunkReader.h"
#include "tools/Errors.h"
#include "tools/Files.h"
#include "tools/Hkdf.h"
#include "tools/ReplacingFile.h"
#include "tools/Secret.h"
#include "tools/Text.h"

namespace quelda::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kIntro = "age-encryption.org/v1";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";

constexpr std::size_t kFileKeyBytes = 16;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kTagBytes = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr std::size_t kWrappedKeyBytes = kFileKeyBytes + kTagBytes;
constexpr std::size_t kMacBytes = crypto_auth_hmacsha256_BYTES;
constexpr std::size_t kNonceBytes = 16;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kColumns = 64;  // of stanza bodies and of armor

constexpr std::size_t kChunk = 64 * 1024;                 // plaintext per chunk
constexpr std::size_t kSealedChunk = kChunk + kTagBytes;  // the same sealed
constexpr std::size_t kBatch = 32;                        // chunks sealed or opened at a time, on two threads

// ---- texts ------------------------------------------------------------------

constexpr std::string_view kEmptyPassphrase = "age 格式不接受空的密码短语";
constexpr std::string_view kBadWorkFactor = "工作因子须在 10 到 22 之间";
constexpr std::string_view kBadHeader = "age 文件头格式错误";
constexpr std::string_view kLongHeader = "age 文件头过长";
constexpr std::string_view kNotPassphrase = "该 age 文件不是仅以密码短语加密的";
constexpr std::string_view kWorkTooHigh = "age 文件的工作因子过大（超过 22）";
constexpr std::string_view kBadHeaderMac = "age 文件头已被改动";
constexpr std::string_view kBadArmor = "age 文件的 ASCII 封装格式错误";
constexpr std::string_view kCut = "age 文件不完整，已被截断";
constexpr std::string_view kBadChunk = "age 文件内容已损坏或被改动";
constexpr std::string_view kTrailing = "age 文件末尾有多余的数据";
constexpr std::string_view kDecrypted = "age 文件已被解密";

// A refusal or failure of the format, with the outcome it becomes.
struct AgeError {
  Status status;
  std::string_view text;
};

[[noreturn]] void Refuse(std::string_view text) { throw AgeError{Status::kRefused, text}; }
[[noreturn]] void Damaged(std::string_view text) { throw AgeError{Status::kFailed, text}; }

void InitSodium() {
  if (sodium_init() < 0) throw Error("无法初始化 libsodium");
}

// Bytes wiped when they go.
template <std::size_t N>
struct Secret {
  std::array<std::uint8_t, N> bytes{};
  ~Secret() { sodium_memzero(bytes.data(), N); }
  std::uint8_t* data() noexcept { return bytes.data(); }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
  std::span<const std::uint8_t> span() const noexcept { return bytes; }
};

std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- base64 -----------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

int Sextet(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict decoding: only the alphabet, padding exactly where `padded` asks for
// it (and nowhere without it), and the unused low bits of the last character
// zero, so every byte string has one encoding. nullopt otherwise.
std::optional<Bytes> FromBase64(std::string_view text, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
  }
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
  if (acc != 0) return std::nullopt;  // the unused bits must be zero
  return out;
}

// ---- reading ----------------------------------------------------------------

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
// the end line, then nothing but white space. Lines may end in CR LF.
class ArmorSource final : public Source {
 public:
  explicit ArmorSource(Source& raw) : fRaw(raw), fText(64 * 1024) {
    std::string line;
    if (!NextLine(line) || line != kArmorBegin) Refuse(kBadArmor);
  }

  std::size_t Read(std::uint8_t* p, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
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
    while (fDecoded.size() < 48 * 1024) {
      if (!NextLine(line)) Refuse(kBadArmor);  // no end line
      if (line == kArmorEnd) {
        if (fLines == 0) Refuse(kBadArmor);
        fEnded = true;
        ExpectOnlyWhiteSpace();
        return;
      }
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

// A source read through a buffer, for the header's lines; the payload's
// large reads go past it.
class Reader {
 public:
  explicit Reader(Source& source) : fSource(source), fBuffer(4096) {}

  // The next line of the header without its "\n". Counts the header's bytes
  // and refuses one longer than kMaxHeaderBytes; a header cut short is
  // refused too.
  std::string HeaderLine() {
    std::string line;
    for (;;) {
      if (fAt == fEnd) {
        fEnd = fSource.Read(fBuffer.data(), fBuffer.size());
        fAt = 0;
        if (fEnd == 0) Refuse(kBadHeader);
      }
      if (++fHeaderBytes > kMaxHeaderBytes) Refuse(kLongHeader);
      const char c = static_cast<char>(fBuffer[fAt++]);
      fHeader += c;
      if (c == '\n') return line;
      line += c;
    }
  }

  // Everything the header has read so far.
  const std::string& HeaderText() const noexcept { return fHeader; }

  std::size_t Read(std::uint8_t* p, std::size_t n) {
    const std::size_t k = std::min(n, fEnd - fAt);
    std::memcpy(p, fBuffer.data() + fAt, k);
    fAt += k;
    return k + (k < n ? fSource.Read(p + k, n - k) : 0);
  }

 private:
  Source& fSource;
  Bytes fBuffer;
  std::size_t fAt = 0, fEnd = 0;
  std::size_t fHeaderBytes = 0;
  std::string fHeader;
};

// ---- the header -------------------------------------------------------------

struct ScryptStanza {
  Secret<kSaltBytes> salt;
  int workFactor = 0;
  Secret<kWrappedKeyBytes> body;
};

bool IsArgument(std::string_view a) {
  return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::vector<std::string_view> SplitArguments(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t blank = s.find(' ');
    parts.push_back(s.substr(0, blank));
    if (blank == std::string_view::npos) break;
    s.remove_prefix(blank + 1);
  }
  return parts;
}

// Reads the header up to its MAC: the version line, stanzas, the MAC line.
// Returns the one scrypt stanza; `macText` gets the text the MAC covers
// (up to and including "---") and `mac` the MAC. Refuses anything else
// before any scrypt work.
ScryptStanza ReadHeader(Reader& reader, std::string& macText, Secret<kMacBytes>& mac) {
  if (reader.HeaderLine() != kIntro) Refuse(kBadHeader);
  ScryptStanza scrypt;
  int stanzas = 0;
  bool sawScrypt = false;
  for (;;) {
    const std::string line = reader.HeaderLine();
    if (line.starts_with("---")) {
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
    if (wf.size() > 2 || std::stoi(std::string(wf)) > kAgeMaxWorkFactor) Refuse(kWorkTooHigh);
    if (body.size() != kWrappedKeyBytes) Refuse(kBadHeader);
    std::copy(salt->begin(), salt->end(), scrypt.salt.data());
    scrypt.workFactor = std::stoi(std::string(wf));
    std::copy(body.begin(), body.end(), scrypt.body.data());
  }
  // scrypt must be the only stanza: a file also open to other keys would
  // otherwise be taken as one protected by the passphrase alone.
  if (stanzas == 1 && sawScrypt) return scrypt;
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
  sodium_memzero(&state, sizeof state);
}

// ---- the payload ------------------------------------------------------------

// The nonce of chunk `counter`: the counter big-endian in 11 bytes, then 1 on
// the last chunk and 0 on every other.
void ChunkNonce(std::uint64_t counter, bool last, std::uint8_t (&nonce)[12]) {
  std::memset(nonce, 0, sizeof nonce);
  for (int i = 10; i >= 3; --i, counter >>= 8) nonce[i] = static_cast<std::uint8_t>(counter);
  nonce[11] = last ? 1 : 0;
}

// A thread that takes no signals: they keep going to the caller's thread.
template <class F>
std::thread ThreadWithoutSignals(F&& f) {
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  struct Restore {
    sigset_t& old;
    ~Restore() { ::pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  } restore{old};
  return std::thread(std::forward<F>(f));
}

// A second thread that takes chunks of a batch while the caller works
// through the same batch: each takes the next chunk not yet taken, so the
// caller waits for the helper only while it holds a chunk, never for a
// helper that the system has not run yet (on a busy machine that matters).
// The thread takes no signals.
class ChunkHelper {
 public:
  ChunkHelper() : fThread(ThreadWithoutSignals([this] { Help(); })) {}
  ChunkHelper(const ChunkHelper&) = delete;
  ChunkHelper& operator=(const ChunkHelper&) = delete;
  ~ChunkHelper() {
    {
      std::lock_guard lock(fMutex);
      fStop = true;
    }
    fWork.notify_one();
    fThread.join();
  }

  // Runs f(i) for every i in [0, n), here and on the helper; f must not throw.
  void ForEach(std::size_t n, const std::function<void(std::size_t)>& f) {
    {
      std::lock_guard lock(fMutex);
      fJob = &f;
      fNext = 0;
      fCount = n;
      fFinished = 0;
    }
    fWork.notify_one();
    std::unique_lock lock(fMutex);
    while (fNext < fCount) {
      const std::size_t i = fNext++;
      lock.unlock();
      f(i);
      lock.lock();
      ++fFinished;
    }
    fDone.wait(lock, [this] { return fFinished == fCount; });
    fJob = nullptr;
    fCount = 0;
  }

 private:
  void Help() {
    std::unique_lock lock(fMutex);
    for (;;) {
      fWork.wait(lock, [this] { return fStop || (fJob != nullptr && fNext < fCount); });
      if (fStop) return;
      const std::size_t i = fNext++;
      const std::function<void(std::size_t)>* job = fJob;
      lock.unlock();
      (*job)(i);
      lock.lock();
      if (++fFinished == fCount) fDone.notify_one();
    }
  }

  std::mutex fMutex;
  std::condition_variable fWork, fDone;
  const std::function<void(std::size_t)>* fJob = nullptr;
  std::size_t fNext = 0, fCount = 0, fFinished = 0;
  bool fStop = false;
  std::thread fThread;
};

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
class ArmorSink final : public Sink {
 public:
  explicit ArmorSink(File& out) : fOut(out) { fText.append(kArmorBegin).append("\n"); }
  void Write(const std::uint8_t* p, std::size_t n) override {
    while (n > 0) {
      const std::size_t k = std::min(n, kLineBytes - fHeld);
      std::memcpy(fLine + fHeld, p, k);
      fHeld += k;
      p += k;
      n -= k;
      if (fHeld == kLineBytes) EmitLine();
    }
  }
  void Finish() override {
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

// Seals the plaintext written to it into chunks and passes them to a sink.
// Chunks are gathered kBatch at a time, each at its place in the sealed
// stream, sealed in place on two threads and written together. A batch is
// sealed only once a byte beyond it has come, so the last chunk, the one
// that carries the flag, is known: full when the plaintext is a non-empty
// multiple of 64 KiB, empty only when the whole plaintext is.
class PayloadSealer {
 public:
  PayloadSealer(Sink& sink, const Secret<kKeyBytes>& key)
      : fSink(sink), fKey(key), fBuffer(new std::uint8_t[(kBatch + 1) * kSealedChunk]) {}
  ~PayloadSealer() { sodium_memzero(fBuffer.get(), (kBatch + 1) * kSealedChunk); }

  void Write(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      if (fFill == (kBatch + 1) * kChunk) {
        Seal(kBatch, false);
        std::memcpy(fBuffer.get(), fBuffer.get() + kBatch * kSealedChunk, kChunk);
        fFill = kChunk;
      }
      const std::size_t at = fFill % kChunk;
      const std::size_t k = std::min(n, kChunk - at);
      std::memcpy(fBuffer.get() + fFill / kChunk * kSealedChunk + at, p, k);
      fFill += k;
      p += k;
      n -= k;
    }
  }

  void Finish() {
    Seal(fFill == 0 ? 1 : (fFill + kChunk - 1) / kChunk, true);
    fFill = 0;
  }

 private:
  // Seals the first `count` chunks of the buffer; with `last`, the final one
  // holds what is left and carries the flag.
  void Seal(std::size_t count, bool last) {
    const std::size_t lastBytes = last ? fFill - (count - 1) * kChunk : kChunk;
    fHelper.ForEach(count, [&](std::size_t i) {
      const bool final = last && i + 1 == count;
      std::uint8_t nonce[12];
      ChunkNonce(fCounter + i, final, nonce);
      std::uint8_t* chunk = fBuffer.get() + i * kSealedChunk;
      const std::size_t n = final ? lastBytes : kChunk;
      crypto_aead_chacha20poly1305_ietf_encrypt_detached(chunk, chunk + n, nullptr, chunk, n, nullptr, 0,
                                                         nullptr, nonce, fKey.data());
    });
    fCounter += count;
    fSink.Write(fBuffer.get(), (count - 1) * kSealedChunk + lastBytes + kTagBytes);
  }

  Sink& fSink;
  const Secret<kKeyBytes>& fKey;
  std::unique_ptr<std::uint8_t[]> fBuffer;
  ChunkHelper fHelper;
  std::size_t fFill = 0;  // plaintext bytes held, chunk i at i * kSealedChunk
  std::uint64_t fCounter = 0;
};

// Whether the payload may be written first and the header put in front of
// it afterwards: an empty regular file at its start, not appending. Then
// scrypt runs while the payload is sealed.
bool CanWriteHeaderLast(const File& out) {
  struct stat st {};
  if (::fstat(out.Fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  const int flags = ::fcntl(out.Fd(), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0 && ::lseek(out.Fd(), 0, SEEK_CUR) == 0;
}

void WriteAt(File& out, const std::string& text, off_t at) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t r = ::pwrite(out.Fd(), text.data() + done, text.size() - done, at + off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(errno);
    }
    done += static_cast<std::size_t>(r);
  }
}

// Writes an age file to `out`: the header (its scrypt work, on a thread of
// its own where the header can go in last), then the payload written to it.
class AgeWriter {
 public:
  AgeWriter(File& out, std::string_view passphrase, const AgeOptions& options)
      : fOut(out), fPassphrase(passphrase), fWorkFactor(options.workFactor) {
    InitSodium();
    randombytes_buf(fFileKey.data(), kFileKeyBytes);
    randombytes_buf(fSalt.data(), kSaltBytes);
    std::uint8_t nonce[kNonceBytes];
    randombytes_buf(nonce, kNonceBytes);
    HkdfSha256(fFileKey.span(), nonce, "payload", fPayloadKey.bytes);

    if (options.armor) {
      fSink = std::make_unique<ArmorSink>(out);
    } else {
      fSink = std::make_unique<FileSink>(out);
    }
    const bool headerLast = !options.armor && CanWriteHeaderLast(out);
    if (headerLast) {
      fHeaderLength = HeaderWithoutMac(fSalt.span(), fWorkFactor, fWrapped.span()).size() + 1 +
                      Base64(fMac.span(), false).size() + 1;
      if (::lseek(out.Fd(), off_t(fHeaderLength), SEEK_SET) < 0) throw IoError::FromErrno(errno);
    } else {
      WrapFileKey();
      const std::string header = Header();
      fSink->Write(AsBytes(header).data(), header.size());
    }
    fSink->Write(nonce, kNonceBytes);
    fSealer = std::make_unique<PayloadSealer>(*fSink, fPayloadKey);
    // Last, so nothing after it can throw and leave the thread running
    // without a destructor to wait for it.
    if (headerLast) {
      fScrypt = ThreadWithoutSignals([this] {
        try {
          WrapFileKey();
        } catch (...) {
          fScryptError = std::current_exception();
        }
      });
    }
  }
  AgeWriter(const AgeWriter&) = delete;
  AgeWriter& operator=(const AgeWriter&) = delete;
  ~AgeWriter() {
    if (fScrypt.joinable()) fScrypt.join();
  }

  void Write(std::span<const std::uint8_t> plain) { fSealer->Write(plain.data(), plain.size()); }

  void Finish() {
    fSealer->Finish();
    fSink->Finish();
    if (fScrypt.joinable()) {
      fScrypt.join();
      if (fScryptError) std::rethrow_exception(fScryptError);
      const std::string header = Header();
      if (header.size() != fHeaderLength) throw Error("age header length");
      WriteAt(fOut, header, 0);
      if (::lseek(fOut.Fd(), 0, SEEK_END) < 0) throw IoError::FromErrno(errno);
    }
  }

 private:
  void WrapFileKey() {
    Secret<kKeyBytes> key;
    ScryptKey(fPassphrase.View(), fSalt.span(), fWorkFactor, key);
    fPassphrase = SecretString();
    const std::uint8_t zeroNonce[12] = {};
    crypto_aead_chacha20poly1305_ietf_encrypt(fWrapped.data(), nullptr, fFileKey.data(), kFileKeyBytes,
                                              nullptr, 0, nullptr, zeroNonce, key.data());
  }

  std::string Header() {
    const std::string text = HeaderWithoutMac(fSalt.span(), fWorkFactor, fWrapped.span());
    HeaderMac(fFileKey.span(), text, fMac);
    return text + " " + Base64(fMac.span(), false) + "\n";
  }

  File& fOut;
  SecretString fPassphrase;
  int fWorkFactor;
  Secret<kFileKeyBytes> fFileKey;
  Secret<kSaltBytes> fSalt;
  Secret<kWrappedKeyBytes> fWrapped;
  Secret<kMacBytes> fMac;
  Secret<kKeyBytes> fPayloadKey;
  std::unique_ptr<Sink> fSink;
  std::unique_ptr<PayloadSealer> fSealer;
  std::size_t fHeaderLength = 0;
  std::thread fScrypt;
  std::exception_ptr fScryptError;
};

// Writes one buffer on a thread of its own while the caller fills the next;
// writes keep their order. The thread takes no signals.
class WriteBehind {
 public:
  explicit WriteBehind(File& out) : fOut(out), fThread(ThreadWithoutSignals([this] { WriteGiven(); })) {}
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind() {
    {
      std::unique_lock lock(fMutex);
      fChanged.wait(lock, [this] { return fData == nullptr; });
      fStop = true;
    }
    fChanged.notify_all();
    fThread.join();
  }

  // Waits for the write in hand (throwing its error), then starts this one;
  // the bytes must stay until the next Write or Wait.
  void Write(const std::uint8_t* p, std::size_t n) {
    Wait();
    if (n == 0) return;
    {
      std::lock_guard lock(fMutex);
      fData = p;
      fSize = n;
    }
    fChanged.notify_all();
  }

  // Waits until everything given is written; throws the first write error.
  void Wait() {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return fData == nullptr; });
    if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
  }

 private:
  void WriteGiven() {
    std::unique_lock lock(fMutex);
    for (;;) {
      fChanged.wait(lock, [this] { return fStop || fData != nullptr; });
      if (fStop) return;
      lock.unlock();
      std::exception_ptr error;
      try {
        fOut.Write(fData, fSize);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      fError = error;
      fData = nullptr;
      fChanged.notify_all();
    }
  }

  File& fOut;
  std::mutex fMutex;
  std::condition_variable fChanged;
  const std::uint8_t* fData = nullptr;
  std::size_t fSize = 0;
  bool fStop = false;
  std::exception_ptr fError;
  std::thread fThread;
};

// Opens the payload after the header: the nonce, then the chunks, kBatch at
// a time on two threads, each chunk authenticated before it is written; the
// plaintext of one batch is written behind while the next is read and
// opened. The last chunk is the one the file ends with (a full one when the
// file ends right after it); anything cut, added, repeated or changed fails
// to open.
void OpenPayload(Reader& reader, const Secret<kFileKeyBytes>& fileKey, File& out, const JobControl& control,
                 ProgressThrottle& progress, std::uint64_t total) {
  std::uint8_t nonce[kNonceBytes];
  if (reader.Read(nonce, kNonceBytes) != kNonceBytes) Damaged(kCut);
  Secret<kKeyBytes> key;
  HkdfSha256(fileKey.span(), nonce, "payload", key.bytes);

  const std::size_t batchBytes = kBatch * kSealedChunk;
  const std::size_t plainBatch = kBatch * kChunk;
  std::unique_ptr<std::uint8_t[]> sealedBuffer(new std::uint8_t[batchBytes + 1]);
  std::unique_ptr<std::uint8_t[]> plainBuffers(new std::uint8_t[2 * plainBatch]);
  struct Wiper {
    std::uint8_t* p;
    std::size_t n;
    ~Wiper() { sodium_memzero(p, n); }
  } wipeSealed{sealedBuffer.get(), batchBytes + 1}, wipePlain{plainBuffers.get(), 2 * plainBatch};

  WriteBehind writer(out);  // goes before the buffers are wiped
  ChunkHelper helper;
  std::uint64_t counter = 0;
  std::uint64_t done = 0;
  std::size_t carried = 0;  // a byte read ahead of the batch before
  for (int turn = 0;; turn ^= 1) {
    if (control.StopRequested()) return;
    std::uint8_t* const sealed = sealedBuffer.get();
    std::uint8_t* const plain = plainBuffers.get() + turn * plainBatch;
    const std::size_t n = carried + reader.Read(sealed + carried, batchBytes + 1 - carried);
    const bool last = n <= batchBytes;
    const std::size_t bytes = last ? n : batchBytes;
    std::size_t count = bytes / kSealedChunk;
    const std::size_t rest = bytes % kSealedChunk;
    if (last && rest > 0) ++count;
    if (count == 0) Damaged(kCut);  // no last chunk
    if (last && rest > 0 && rest < kTagBytes) Damaged(kCut);
    // An empty last chunk only ends an empty plaintext.
    if (last && rest == kTagBytes && counter + count > 1) Damaged(kBadChunk);

    auto sealedSize = [&](std::size_t i) { return last && i + 1 == count && rest > 0 ? rest : kSealedChunk; };
    std::vector<char> failed(count, 0);
    helper.ForEach(count, [&](std::size_t i) {
      std::uint8_t chunkNonce[12];
      ChunkNonce(counter + i, last && i + 1 == count, chunkNonce);
      const std::uint8_t* chunk = sealed + i * kSealedChunk;
      const std::size_t size = sealedSize(i) - kTagBytes;
      failed[i] = crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain + i * kChunk, nullptr, chunk, size,
                                                                     chunk + size, nullptr, 0, chunkNonce,
                                                                     key.data()) != 0;
    });
    // The chunks before the first that fails are written (only a stream
    // keeps them; a file is dropped).
    std::size_t good = 0, plainBytes = 0;
    for (; good < count && !failed[good]; ++good) plainBytes += sealedSize(good) - kTagBytes;
    writer.Write(plain, plainBytes);
    if (good < count) {
      writer.Wait();
      Damaged(kBadChunk);
    }

    counter += count;
    done += bytes;
    progress.Report(done, total);
    if (last) {
      writer.Wait();
      return;
    }
    sealed[0] = sealed[batchBytes];
    carried = 1;
  }
}

Outcome FromAgeError(const AgeError& e) { return Outcome{e.status, std::string(e.text)}; }

std::optional<Outcome> CheckNames(const CryptJob& job) {
  if (job.input.empty()) return Outcome::Refused(Status::kNoInputName, "请指定输入文件名");
  if (job.output.empty()) return Outcome::Refused(Status::kNoOutputName, "请指定输出文件名");
  if (job.output == job.input || SameFile(job.input, job.output))
    return Outcome::Refused(Status::kSameName, "输出文件名 不能与 输入文件名 相同");
  return std::nullopt;
}

std::optional<Outcome> CheckAgeSide(const CryptJob& job, const AgeOptions& options) {
  if (job.passphrase.Empty()) return Outcome::Refused(Status::kRefused, std::string(kEmptyPassphrase));
  if (options.workFactor < kAgeMinWorkFactor || options.workFactor > kAgeMaxWorkFactor)
    return Outcome::Refused(Status::kRefused, std::string(kBadWorkFactor));
  return std::nullopt;
}

std::string RememberOutput(std::string_view head, std::string_view output) {
  std::string s(head);
  s.append("\r重要提示，请牢记您的输出文件为：\r");
  s.append(20, ' ');
  s.append(output);
  return s;
}

// The age side of a job whose plaintext comes in chunks from `feed`, which
// calls its argument with each chunk and returns false when stopped.
template <class Feed>
Outcome WriteAgeFile(const CryptJob& job, const AgeOptions& options, File& in, const Feed& feed) {
  std::unique_ptr<ReplacingFile> out;
  try {
    out = std::make_unique<ReplacingFile>(job.output);
  } catch (const IoError&) {
    return Outcome::Refused(Status::kCannotOpenOutput, "无法打开输出文件");
  }
  try {
    {
      AgeWriter writer(out->Out(), job.passphrase.View(), options);
      if (!feed(writer)) return Outcome::Stopped();
      writer.Finish();
    }
    in.Close();
    out->Commit();
  } catch (const AgeError& e) {
    return FromAgeError(e);
  } catch (...) {
    return FailureOfCurrentException();
  }
  return Outcome::Done();
}

Outcome EncryptAge(const CryptJob& job, const AgeOptions& options, const JobControl& control) {
  if (auto refused = CheckNames(job)) return *refused;
  if (auto refused = CheckAgeSide(job, options)) return *refused;
  File in;
  try {
    in = File::OpenRead(job.input);
  } catch (const IoError&) {
    return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
  }
  ProgressThrottle progress(control.progress);
  Outcome r = WriteAgeFile(job, options, in, [&](AgeWriter& writer) {
    const std::uint64_t total = in.Size();
    std::uint64_t done = 0;
    ChunkReader reader(in);
    for (;;) {
      if (control.StopRequested()) return false;
      const std::span<std::uint8_t> chunk = reader.Next();
      writer.Write(chunk);
      done += chunk.size();
      progress.Report(done, total);
      if (chunk.size() < reader.ChunkSize()) break;
    }
    return !control.StopRequested();
  });
  if (r.Ok()) r.text = AgeEncryptedMessage(job.output);
  return r;
}

Outcome DecryptAge(File& in, std::string firstBytes, const CryptJob& job, const JobControl& control) {
  const bool armored = !std::string_view(firstBytes).starts_with(std::string(kIntro) + "\n");
  ProgressThrottle progress(control.progress);
  try {
    InitSodium();
    const std::uint64_t total = in.Size();
    FileSource file(in, std::move(firstBytes));
    std::unique_ptr<ArmorSource> armor;
    if (armored) armor = std::make_unique<ArmorSource>(file);
    Reader reader(armored ? static_cast<Source&>(*armor) : file);
    std::string macText;
    Secret<kMacBytes> mac;
    const ScryptStanza stanza = ReadHeader(reader, macText, mac);

    std::unique_ptr<ReplacingFile> out;
    try {
      out = std::make_unique<ReplacingFile>(job.output, ReplacingFile::Options{.secret = true});  // plaintext
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenOutput, "无法打开输出文件");
    }

    Secret<kFileKeyBytes> fileKey;
    {
      Secret<kKeyBytes> key;
      ScryptKey(job.passphrase.View(), stanza.salt.span(), stanza.workFactor, key);
      const std::uint8_t zeroNonce[12] = {};
      if (crypto_aead_chacha20poly1305_ietf_decrypt(fileKey.data(), nullptr, nullptr, stanza.body.data(),
                                                    kWrappedKeyBytes, nullptr, 0, zeroNonce, key.data()) != 0)
        return Outcome::Refused(Status::kWrongPassphrase, "密码短语错误");
    }
    Secret<kMacBytes> expected;
    HeaderMac(fileKey.span(), macText, expected);
    if (crypto_verify_32(expected.data(), mac.data()) != 0)
      return Outcome::Refused(Status::kRefused, std::string(kBadHeaderMac));

    OpenPayload(reader, fileKey, out->Out(), control, progress, total);
    if (control.StopRequested()) return Outcome::Stopped();
    progress.Report(total, total);  // armor counts more bytes than it decodes
    in.Close();
    out->Commit();
  } catch (const AgeError& e) {
    return FromAgeError(e);
  } catch (...) {
    return FailureOfCurrentException();
  }
  return Outcome::Done(std::string(kDecrypted));
}

}  // namespace

bool StartsLikeAge(std::string_view firstBytes) noexcept {
  return (firstBytes.starts_with(kIntro) && firstBytes.size() > kIntro.size() &&
          firstBytes[kIntro.size()] == '\n') ||
         (firstBytes.size() >= kAgeSniffBytes &&
          kArmorBegin.starts_with(firstBytes.substr(0, kAgeSniffBytes)));
}

std::string AgeEncryptedMessage(std::string_view output) {
  return RememberOutput("成功，文件已被加密为 age 格式！", output);
}

std::string UpgradedMessage(std::string_view output) {
  return RememberOutput("成功，文件已被转换为 age 格式！", output);
}

Outcome EncryptAgeFile(const CryptJob& job, const AgeOptions& options, const JobControl& control) {
  try {
    return EncryptAge(job, options, control);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Outcome DecryptOpenedAgeFile(File& in, std::string firstBytes, const CryptJob& job,
                             const JobControl& control) {
  try {
    return DecryptAge(in, std::move(firstBytes), job, control);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Outcome DecryptAgeFile(const CryptJob& job, const JobControl& control) {
  try {
    if (auto refused = CheckNames(job)) return *refused;
    File in;
    try {
      in = File::OpenRead(job.input);
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
    }
    std::string first(kAgeSniffBytes, '\0');
    first.resize(in.Read(first.data(), first.size()));
    if (!StartsLikeAge(first)) return Outcome::Refused(Status::kRefused, std::string(kBadHeader));
    return DecryptAge(in, std::move(first), job, control);
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Outcome UpgradeToAge(const CryptJob& job, const AgeOptions& options, const JobControl& control) {
  try {
    if (auto refused = CheckNames(job)) return *refused;
    std::unique_ptr<crypto::TBlockCipher> cipher = crypto::MakeCipher(job.cipher);
    if (!cipher) return Outcome::Refused(Status::kRefused, "未知的加密算法：" + job.cipher);
    if (auto refused = CheckAgeSide(job, options)) return *refused;
    SecretString gbk;
    if (auto converted = Utf8ToGbk(job.passphrase.View())) {
      gbk = SecretString(std::move(*converted));
    } else {
      return Outcome::Refused(Status::kRefused, "密码短语含有 GBK 无法表示的字符");
    }
    File in;
    try {
      in = File::OpenRead(job.input);
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开输入文件");
    }

    // The legacy side, as decryption keys it: the check block first.
    struct Burner {
      crypto::TBlockCipher& cipher;
      ~Burner() { cipher.Burn(); }
    } burner{*cipher};
    struct KeyBlock {
      alignas(16) std::uint8_t bytes[32];
      ~KeyBlock() { sodium_memzero(bytes, sizeof bytes); }
    } check, stored;
    MakeKeyBuffer(gbk.text, check.bytes);
    gbk = SecretString();
    cipher->Init(check.bytes, std::min(cipher->MaxKeySize(), 256), nullptr);
    cipher->EncryptCBC(check.bytes, check.bytes, 32);
    cipher->Reset();
    try {
      in.ReadExact(stored.bytes, 32);
    } catch (...) {
      return FailureOfCurrentException();
    }
    if (sodium_memcmp(stored.bytes, check.bytes, 32) != 0)
      return Outcome::Refused(Status::kWrongPassphrase, "密码短语错误");

    ProgressThrottle progress(control.progress);
    Outcome r = WriteAgeFile(job, options, in, [&](AgeWriter& writer) {
      const std::uint64_t total = in.Size();
      std::uint64_t done = 32;
      ChunkReader reader(in);
      for (;;) {
        if (control.StopRequested()) return false;
        const std::span<std::uint8_t> chunk = reader.Next();
        InPieces(chunk, [&](std::span<std::uint8_t> piece) {
          cipher->DecryptCBC(piece.data(), piece.data(), piece.size());
        });
        writer.Write(chunk);
        done += chunk.size();
        progress.Report(done, total);
        if (chunk.size() < reader.ChunkSize()) break;
      }
      return !control.StopRequested();
    });
    if (r.Ok()) r.text = UpgradedMessage(job.output);
    return r;
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace quelda::tools
