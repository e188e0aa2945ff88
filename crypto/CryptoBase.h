// The cipher and hash framework: the two component contracts, the modes of
// operation (written once for every cipher), and the bit helpers the
// algorithms share.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quelda::crypto {

// The one exception class of the algorithm code. It carries only its text.
class ECryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- bit helpers ----------------------------------------------------------

constexpr std::uint32_t RotL32(std::uint32_t x, unsigned n) noexcept {
  return std::rotl(x, static_cast<int>(n & 31u));
}
constexpr std::uint32_t RotR32(std::uint32_t x, unsigned n) noexcept {
  return std::rotr(x, static_cast<int>(n & 31u));
}

// out[i] = a[i] ^ b[i] for n bytes; out may be a or b.
inline void XorBuffers(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                       std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

// XorBuffers for one block of B bytes (a multiple of 8), a word at a time.
template <std::size_t B>
inline void XorBlock(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out) noexcept {
  static_assert(B % 8 == 0);
  for (std::size_t i = 0; i < B; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
}

inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// CBC encryption of n 64-bit blocks for a core whose rounds work on a block
// as two 32-bit words read big- or little-endian: encrypt(w0, w1) turns the
// words of a block into those of its ciphertext, in place. The chaining
// value stays in registers from one block to the next rather than going
// through memory, which a CBC chain would wait on.
template <bool kBigEndian, class Encrypt>
[[gnu::always_inline]] inline void EncryptCbcWords64(const std::uint8_t* in, std::uint8_t* out,
                                                     std::size_t n, std::uint8_t* chain,
                                                     Encrypt encrypt) noexcept {
  auto load = [](const std::uint8_t* p) { return kBigEndian ? LoadBE32(p) : LoadLE32(p); };
  auto store = [](std::uint8_t* p, std::uint32_t v) {
    if constexpr (kBigEndian)
      StoreBE32(p, v);
    else
      StoreLE32(p, v);
  };
  std::uint32_t w0 = load(chain), w1 = load(chain + 4);
  for (; n != 0; --n, in += 8, out += 8) {
    w0 ^= load(in);
    w1 ^= load(in + 4);
    encrypt(w0, w1);
    store(out, w0);
    store(out + 4, w1);
  }
  store(chain, w0);
  store(chain + 4, w1);
}

// Fills n bytes with value in a way the optimiser may not drop, for wiping
// keys and message bytes.
void SecureFill(void* p, std::uint8_t value, std::size_t n) noexcept;

// ---- block ciphers --------------------------------------------------------

// What callers see of every block cipher. The modes work on caller buffers;
// in and out may be the same buffer.
class TBlockCipher {
 public:
  TBlockCipher(const TBlockCipher&) = delete;
  TBlockCipher& operator=(const TBlockCipher&) = delete;
  virtual ~TBlockCipher() = default;

  const std::string& Algorithm() const noexcept { return fAlgorithm; }
  int BlockSize() const noexcept { return fBlockSize; }    // bits
  int MaxKeySize() const noexcept { return fMaxKeySize; }  // bits
  // Stored property values are accepted and ignored: a class's values are fixed.
  void SetAlgorithm(std::string_view) noexcept {}
  void SetBlockSize(int) noexcept {}
  void SetMaxKeySize(int) noexcept {}

  bool Initialized() const noexcept { return fInitialized; }

  // Keys from the first sizeBits / 8 bytes of key. iv is one block or nullptr;
  // without one the IV becomes E(FF..FF).
  virtual void Init(const void* key, int sizeBits, const void* iv) = 0;
  virtual void Burn() noexcept = 0;
  virtual void Reset() noexcept = 0;
  virtual void EncryptECB(const void* in, void* out) = 0;
  virtual void DecryptECB(const void* in, void* out) = 0;
  virtual void EncryptCBC(const void* in, void* out, std::size_t size) = 0;
  virtual void DecryptCBC(const void* in, void* out, std::size_t size) = 0;
  virtual void EncryptCFB(const void* in, void* out, std::size_t size) = 0;
  virtual void DecryptCFB(const void* in, void* out, std::size_t size) = 0;

 protected:
  TBlockCipher(std::string algorithm, int blockBits, int maxKeyBits)
      : fAlgorithm(std::move(algorithm)), fBlockSize(blockBits), fMaxKeySize(maxKeyBits) {}

  [[noreturn]] void RaiseInvalidKeySize(int sizeBits) const;
  [[noreturn]] void RaiseNotInitialized() const;
  bool KeySizeAccepted(int sizeBits) const noexcept {
    return sizeBits > 0 && sizeBits <= fMaxKeySize && sizeBits % 8 == 0;
  }

  bool fInitialized = false;

 private:
  std::string fAlgorithm;
  int fBlockSize;
  int fMaxKeySize;
};

// The contract and the modes over one algorithm core. A core is a small class
// holding the key schedule, with:
//   static constexpr const char* kAlgorithm;  std::size_t kBlockBytes;  int kMaxKeyBits;
//   void SetKey(const std::uint8_t* key, std::size_t bytes) noexcept;
//   void Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
//   void Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
//   void Wipe() noexcept;   // every table and subkey to 0xFF (and counts to 0)
// Encrypt and Decrypt must allow in == out.
//
// A core may add faster whole-block paths, each optional:
//   // ECB-decrypts n blocks of in to out (never the same buffer); the CBC
//   // decryption then works kBatchBlocks blocks at a time.
//   static constexpr std::size_t kBatchBlocks;
//   void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;
//   // n whole blocks of CBC from the chaining block chain, which it updates;
//   // in == out allowed.
//   void EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
//                   std::uint8_t* chain) const noexcept;
//   void DecryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
//                   std::uint8_t* chain) const noexcept;
// For cores' DecryptBlocks: runs f.template operator()<Lanes>(in, out) over
// groups of Lanes blocks, then f.template operator()<1> over the rest.
template <std::size_t Lanes, std::size_t B, class F>
inline void ForEachLaneGroup(const std::uint8_t* in, std::uint8_t* out, std::size_t n, F&& f) noexcept {
  for (; n >= Lanes; n -= Lanes, in += Lanes * B, out += Lanes * B) f.template operator()<Lanes>(in, out);
  for (; n != 0; --n, in += B, out += B) f.template operator()<1>(in, out);
}

template <class Core>
concept CoreDecryptsBatches = requires(const Core& k, const std::uint8_t* i, std::uint8_t* o) {
  { Core::kBatchBlocks } -> std::convertible_to<std::size_t>;
  k.DecryptBlocks(i, o, std::size_t{1});
};
template <class Core>
concept CoreEncryptsCbc = requires(const Core& k, const std::uint8_t* i, std::uint8_t* o) {
  k.EncryptCbc(i, o, std::size_t{1}, o);
};
template <class Core>
concept CoreDecryptsCbc = requires(const Core& k, const std::uint8_t* i, std::uint8_t* o) {
  k.DecryptCbc(i, o, std::size_t{1}, o);
};

template <class Core>
class TBlockCipherT : public TBlockCipher {
 public:
  static constexpr std::size_t B = Core::kBlockBytes;
  static constexpr std::string_view kName = Core::kAlgorithm;

  void Init(const void* key, int sizeBits, const void* iv) override {
    if (fInitialized) Burn();
    if (!KeySizeAccepted(sizeBits)) RaiseInvalidKeySize(sizeBits);
    fCore.SetKey(static_cast<const std::uint8_t*>(key), static_cast<std::size_t>(sizeBits / 8));
    if (iv != nullptr) {
      std::memcpy(fIV, iv, B);
    } else {
      std::memset(fIV, 0xFF, B);
      fCore.Encrypt(fIV, fIV);
    }
    std::memcpy(fCR, fIV, B);
    fInitialized = true;
  }

  void Burn() noexcept override {
    fCore.Wipe();
    SecureFill(fIV, 0xFF, B);
    SecureFill(fCR, 0xFF, B);
    fInitialized = false;
  }

  void Reset() noexcept override { std::memcpy(fCR, fIV, B); }

  void EncryptECB(const void* in, void* out) override {
    CheckInitialized();
    fCore.Encrypt(static_cast<const std::uint8_t*>(in), static_cast<std::uint8_t*>(out));
  }
  void DecryptECB(const void* in, void* out) override {
    CheckInitialized();
    fCore.Decrypt(static_cast<const std::uint8_t*>(in), static_cast<std::uint8_t*>(out));
  }

  void EncryptCBC(const void* inp, void* outp, std::size_t size) override {
    CheckInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t t[B];
    const std::size_t whole = size / B;
    if constexpr (CoreEncryptsCbc<Core>) {
      fCore.EncryptCbc(in, out, whole, fCR);
      in += whole * B;
      out += whole * B;
    } else {
      for (std::size_t i = 0; i < whole; ++i, in += B, out += B) {
        XorBlock<B>(in, fCR, t);
        fCore.Encrypt(t, fCR);
        std::memcpy(out, fCR, B);
      }
    }
    FinishPartial(in, out, size % B, t);
  }

  void DecryptCBC(const void* inp, void* outp, std::size_t size) override {
    CheckInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t t[B];
    const std::size_t whole = size / B;
    if constexpr (CoreDecryptsCbc<Core>) {
      fCore.DecryptCbc(in, out, whole, fCR);
    } else if constexpr (CoreDecryptsBatches<Core>) {
      DecryptCbcBatched(in, out, whole);
    } else {
      std::uint8_t c[B];
      for (std::size_t i = 0; i < whole; ++i) {
        std::memcpy(c, in + i * B, B);
        fCore.Decrypt(c, t);
        XorBlock<B>(t, fCR, out + i * B);
        std::memcpy(fCR, c, B);
      }
      SecureFill(c, 0xFF, B);
    }
    FinishPartial(in + whole * B, out + whole * B, size % B, t);
  }

  void EncryptCFB(const void* inp, void* outp, std::size_t size) override {
    CheckInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t k[B];
    for (std::size_t j = 0; j < size; ++j) {
      fCore.Encrypt(fCR, k);
      const std::uint8_t c = static_cast<std::uint8_t>(in[j] ^ k[0]);
      out[j] = c;
      ShiftIn(c);
    }
    SecureFill(k, 0xFF, B);
  }

  void DecryptCFB(const void* inp, void* outp, std::size_t size) override {
    CheckInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t k[B];
    for (std::size_t j = 0; j < size; ++j) {
      const std::uint8_t c = in[j];
      fCore.Encrypt(fCR, k);
      out[j] = static_cast<std::uint8_t>(c ^ k[0]);
      ShiftIn(c);
    }
    SecureFill(k, 0xFF, B);
  }

 protected:
  template <class... Args>
  explicit TBlockCipherT(Args&&... coreArgs)
      : TBlockCipher(Core::kAlgorithm, static_cast<int>(B * 8), Core::kMaxKeyBits),
        fCore(std::forward<Args>(coreArgs)...) {
    Burn();
  }
  ~TBlockCipherT() override { Burn(); }

 private:
  void CheckInitialized() const {
    if (!fInitialized) RaiseNotInitialized();
  }

  // CBC decryption is parallel: a batch of blocks is decrypted at once into
  // scratch, then each is xored with the ciphertext block before it. Working
  // from the last block down keeps in == out correct, since a ciphertext
  // block is read before the plaintext lands on it.
  void DecryptCbcBatched(const std::uint8_t* in, std::uint8_t* out, std::size_t whole) noexcept
    requires CoreDecryptsBatches<Core>
  {
    constexpr std::size_t kBatch = Core::kBatchBlocks;
    alignas(64) std::uint8_t scratch[kBatch * B];
    std::uint8_t next[B];
    while (whole != 0) {
      const std::size_t n = std::min(whole, kBatch);
      fCore.DecryptBlocks(in, scratch, n);
      std::memcpy(next, in + (n - 1) * B, B);
      for (std::size_t i = n - 1; i != 0; --i) XorBlock<B>(scratch + i * B, in + (i - 1) * B, out + i * B);
      XorBlock<B>(scratch, fCR, out);
      std::memcpy(fCR, next, B);
      in += n * B;
      out += n * B;
      whole -= n;
    }
    SecureFill(scratch, 0xFF, sizeof scratch);
  }

  // A trailing partial block is xored with E(CR); the chain does not move.
  // Also wipes the scratch block.
  void FinishPartial(const std::uint8_t* in, std::uint8_t* out, std::size_t r,
                     std::uint8_t (&scratch)[B]) noexcept {
    if (r != 0) {
      fCore.Encrypt(fCR, scratch);
      XorBuffers(in, scratch, out, r);
    }
    SecureFill(scratch, 0xFF, B);
  }

  void ShiftIn(std::uint8_t c) noexcept {
    std::memmove(fCR, fCR + 1, B - 1);
    fCR[B - 1] = c;
  }

  Core fCore;
  alignas(8) std::uint8_t fIV[B];
  alignas(8) std::uint8_t fCR[B];
};

// ---- hashes ---------------------------------------------------------------

class THash {
 public:
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  virtual ~THash() = default;

  const std::string& Algorithm() const noexcept { return fAlgorithm; }
  void SetAlgorithm(std::string_view) noexcept {}  // stored values are ignored
  int HashSize() const noexcept { return fHashSize; }  // bits
  // A stored size reaches the class's writer; most classes ignore it.
  void SetHashSize(int bits) { WriteHashSize(bits); }
  bool Initialized() const noexcept { return fInitialized; }

  virtual void Init() = 0;
  virtual void Burn() noexcept = 0;
  virtual void Update(const void* buffer, std::size_t size) = 0;
  // Writes HashSize() / 8 bytes, then burns.
  virtual void Final(void* digest) = 0;

  // The bytes of the text as stored (GBK for user texts), no terminator.
  void UpdateStr(std::string_view bytes) { Update(bytes.data(), bytes.size()); }

 protected:
  THash(std::string algorithm, std::string prefix, int hashBits)
      : fHashSize(hashBits), fAlgorithm(std::move(algorithm)), fPrefix(std::move(prefix)) {}

  virtual void WriteHashSize(int) {}
  [[noreturn]] void RaiseNotInitialized() const;

  bool fInitialized = false;
  int fHashSize;

 private:
  std::string fAlgorithm;
  std::string fPrefix;
};

// The Merkle-Damgard frame shared by the hashes: the bit count, block
// buffering and wiping. A core holds the chaining values, with:
//   static constexpr const char* kAlgorithm, *kPrefix;  std::size_t kBlockBytes;  int kHashBits;
//   void Start() noexcept;                                  // initial chaining values
//   void Compress(const std::uint8_t* blocks, std::size_t n) noexcept;
//   // Pads the buffer (count bytes used, the rest zero), compresses the last
//   // block or blocks and writes hashBits / 8 digest bytes.
//   void Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits,
//               int hashBits, std::uint8_t* digest) noexcept;
//   void Wipe() noexcept;                                   // chaining values to zero
template <class Core>
class THashT : public THash {
 public:
  static constexpr std::size_t kBlock = Core::kBlockBytes;
  static constexpr std::string_view kName = Core::kAlgorithm;

  void Init() override {
    Burn();
    fCore.Start();
    fInitialized = true;
  }

  void Burn() noexcept override {
    fCore.Wipe();
    SecureFill(fBuffer, 0, kBlock);
    fCount = 0;
    fBits = 0;
    fInitialized = false;
  }

  void Update(const void* buffer, std::size_t size) override {
    if (!fInitialized) RaiseNotInitialized();
    auto* p = static_cast<const std::uint8_t*>(buffer);
    fBits += static_cast<std::uint64_t>(size) * 8u;
    if (fCount != 0) {
      const std::size_t take = std::min(size, kBlock - fCount);
      std::memcpy(fBuffer + fCount, p, take);
      fCount += take;
      p += take;
      size -= take;
      if (fCount < kBlock) return;
      CompressBuffer();
    }
    const std::size_t whole = size / kBlock;
    if (whole != 0) fCore.Compress(p, whole);
    p += whole * kBlock;
    size -= whole * kBlock;
    if (size != 0) std::memcpy(fBuffer, p, size);
    fCount = size;
  }

  void Final(void* digest) override {
    if (!fInitialized) RaiseNotInitialized();
    fCore.Finish(fBuffer, fCount, fBits, fHashSize, static_cast<std::uint8_t*>(digest));
    Burn();
  }

 protected:
  template <class... Args>
  explicit THashT(Args&&... coreArgs)
      : THash(Core::kAlgorithm, Core::kPrefix, Core::kHashBits),
        fCore(std::forward<Args>(coreArgs)...) {
    Burn();
  }
  ~THashT() override { Burn(); }

  Core fCore;

 private:
  void CompressBuffer() noexcept {
    fCore.Compress(fBuffer, 1);
    SecureFill(fBuffer, 0, kBlock);
    fCount = 0;
  }

  alignas(8) std::uint8_t fBuffer[kBlock];
  std::size_t fCount = 0;
  std::uint64_t fBits = 0;
};

}  // namespace quelda::crypto
