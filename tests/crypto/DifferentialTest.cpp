// Our ciphers and hashes against second implementations, OpenSSL's and
// Botan's, on random keys, IVs, messages and lengths from a fixed seed (a
// failure names its case and its peer, and a rerun repeats it). Each cipher
// lists the peers that have it and every test runs the same cases through
// each of them in turn. The peers are test oracles here only; the product
// links neither. Every peer listed must be present: a missing one fails.
//
// Where a peer is not the standard a cipher follows, the difference is
// written into its row, never into the comparison:
// - GOST 28147-89 leaves the S-boxes open. Ours are the test parameter set of
//   GOST R 34.11-94 (id-GostR3411-94-TestParamSet, RFC 4357), and Botan is
//   asked for exactly that set by name ("R3411_94_TestParam"), not for its
//   CryptoPro set. Both read block and key as little-endian words.
// - MISTY1 reads and writes each 32-bit half of a block little-endian, as
//   the files Quelda has always written need; Botan follows RFC 2994, which
//   is big-endian. The row reverses the bytes of each half on the way to
//   Botan and back. Our byte order is the one to keep: do not "fix" it to
//   make Botan agree without the reversal. (8-bit CFB moves one byte at a
//   time through the register, across the halves, so it has no such
//   translation and is compared through our own CBC tests only.)
// - OpenSSL lacks IDEA (Debian builds it without), MISTY1, GOST and Twofish;
//   Botan's CAST-128 takes keys of 11 to 16 bytes only, so the shorter keys
//   (those of up to 80 bits run 12 rounds, RFC 2144) meet OpenSSL alone.
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crypto/Registry.h"
#include "tests/crypto/Vectors.h"

namespace quelda::test {
namespace {

constexpr std::uint32_t kSeed = 20240613;
constexpr int kKeysPerCipher = 150;

enum class Mode { kEcb, kCbc, kCfb8 };

// A second implementation of block ciphers and hashes. nullopt when it
// refuses the algorithm, the key or the input.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual const char* Name() const = 0;
  // Whole blocks for kEcb and kCbc (no padding), any length for kCfb8.
  virtual std::optional<Bytes> Cipher(const std::string& algorithm, Mode mode, const Bytes& key,
                                      const Bytes& iv, const Bytes& in, bool encrypt) const = 0;
  virtual std::optional<Bytes> Digest(const std::string& algorithm, const Bytes& msg) const = 0;
};

// ---- OpenSSL ----------------------------------------------------------------

struct OpenSslDeleter {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
  void operator()(EVP_MD_CTX* m) const { EVP_MD_CTX_free(m); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslDeleter>;

class OpenSslPeer : public Peer {
 public:
  // The default provider and the legacy one, which holds Blowfish and
  // CAST5 (loading one explicitly stops OpenSSL from loading the default by
  // itself); unloaded at exit.
  OpenSslPeer()
      : fBase(OSSL_PROVIDER_load(nullptr, "default")), fLegacy(OSSL_PROVIDER_load(nullptr, "legacy")) {}
  ~OpenSslPeer() override {
    if (fLegacy) OSSL_PROVIDER_unload(fLegacy);
    if (fBase) OSSL_PROVIDER_unload(fBase);
  }
  OpenSslPeer(const OpenSslPeer&) = delete;
  OpenSslPeer& operator=(const OpenSslPeer&) = delete;

  const char* Name() const override { return "OpenSSL"; }

  // "AES-128" + "-CBC" and so on.
  std::optional<Bytes> Cipher(const std::string& algorithm, Mode mode, const Bytes& key, const Bytes& iv,
                              const Bytes& in, bool encrypt) const override {
    const char* suffix = mode == Mode::kEcb ? "-ECB" : mode == Mode::kCbc ? "-CBC" : "-CFB8";
    Owned<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, (algorithm + suffix).c_str(), nullptr));
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) return std::nullopt;
    const int enc = encrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1) return std::nullopt;
    if (EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), mode == Mode::kEcb ? nullptr : iv.data(), enc,
                           nullptr) != 1)
      return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(in.size() + 64);
    int n = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1)
      return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
  }

  std::optional<Bytes> Digest(const std::string& algorithm, const Bytes& msg) const override {
    Owned<EVP_MD> md(EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr));
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    if (!md || !ctx) return std::nullopt;
    unsigned int len = 0;
    Bytes out(EVP_MAX_MD_SIZE);
    if (EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1)
      return std::nullopt;
    out.resize(len);
    return out;
  }

 private:
  OSSL_PROVIDER* fBase;
  OSSL_PROVIDER* fLegacy;
};

// ---- Botan ------------------------------------------------------------------

class BotanPeer : public Peer {
 public:
  const char* Name() const override { return "Botan"; }

  // ECB through the block cipher itself, "<algorithm>/CBC/NoPadding" and
  // "<algorithm>/CFB(8)" through Botan's modes.
  std::optional<Bytes> Cipher(const std::string& algorithm, Mode mode, const Bytes& key, const Bytes& iv,
                              const Bytes& in, bool encrypt) const override {
    if (in.empty()) return Bytes{};  // Botan's CBC decryption wants a block at least
    try {
      if (mode == Mode::kEcb) {
        std::unique_ptr<Botan::BlockCipher> cipher = Botan::BlockCipher::create(algorithm);
        if (!cipher || in.size() % cipher->block_size() != 0) return std::nullopt;
        cipher->set_key(key.data(), key.size());
        Bytes out(in.size());
        const std::size_t blocks = in.size() / cipher->block_size();
        if (encrypt)
          cipher->encrypt_n(in.data(), out.data(), blocks);
        else
          cipher->decrypt_n(in.data(), out.data(), blocks);
        return out;
      }
      const std::string modeName = algorithm + (mode == Mode::kCbc ? "/CBC/NoPadding" : "/CFB(8)");
      std::unique_ptr<Botan::Cipher_Mode> cipher =
          Botan::Cipher_Mode::create(modeName, encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
      if (!cipher) return std::nullopt;
      cipher->set_key(key.data(), key.size());
      cipher->start(iv.data(), iv.size());
      Botan::secure_vector<std::uint8_t> buffer(in.begin(), in.end());
      cipher->finish(buffer);
      return Bytes(buffer.begin(), buffer.end());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "Botan: " << e.what();
      return std::nullopt;
    }
  }

  std::optional<Bytes> Digest(const std::string& algorithm, const Bytes& msg) const override {
    std::unique_ptr<Botan::HashFunction> hash = Botan::HashFunction::create(algorithm);
    if (!hash) return std::nullopt;
    hash->update(msg.data(), msg.size());
    const Botan::secure_vector<std::uint8_t> d = hash->final();
    return Bytes(d.begin(), d.end());
  }
};

const Peer& OpenSsl() {
  static const OpenSslPeer peer;
  return peer;
}

const Peer& BotanLib() {
  static const BotanPeer peer;
  return peer;
}

// ---- the ciphers and how each peer takes them ---------------------------------

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

std::size_t Uniform(std::mt19937& rng, std::size_t lo, std::size_t hi) {
  return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// Key lengths: our key of n bytes goes to the peer as the same bytes, or
// zero-padded to the length the cipher then uses (our rule for short keys).
std::size_t Same(std::size_t n) { return n; }
std::size_t To16(std::size_t) { return 16; }
std::size_t To32(std::size_t) { return 32; }
std::size_t To16Or24Or32(std::size_t n) { return n <= 16 ? 16 : n <= 24 ? 24 : 32; }

// Blocks as we lay them out and as the peer does.
Bytes AsIs(const Bytes& b) { return b; }
Bytes EachHalfReversed(const Bytes& b) {
  Bytes r(b);
  for (std::size_t at = 0; at + 4 <= r.size(); at += 4) std::reverse(r.begin() + at, r.begin() + at + 4);
  return r;
}

// One peer's view of one of our ciphers.
struct PeerCipher {
  const Peer& (*peer)();
  std::size_t minKey, maxKey;                 // key lengths we draw for it, in bytes
  std::string (*name)(std::size_t keyBytes);  // the peer's name for that key
  std::size_t (*padded)(std::size_t keyBytes);
  Bytes (*order)(const Bytes&);  // our block bytes in the peer's order, and back
  bool cfb8;                     // compare 8-bit CFB as well
};

struct CipherRow {
  const char* ours;
  std::vector<PeerCipher> peers;
};

void PrintTo(const CipherRow& row, std::ostream* os) { *os << row.ours; }

template <const char* kName>
std::string Named(std::size_t) {
  return kName;
}
std::string AesBits(std::size_t n) { return "AES-" + std::to_string(8 * To16Or24Or32(n)); }

constexpr char kBf[] = "BF", kBlowfish[] = "Blowfish", kCast5[] = "CAST5", kCast128[] = "CAST-128",
               kIdea[] = "IDEA", kMisty1[] = "MISTY1", kGost[] = "GOST-28147-89(R3411_94_TestParam)",
               kTwofish[] = "Twofish";

const std::vector<CipherRow>& Ciphers() {
  static const std::vector<CipherRow> rows = {
      {"Blowfish",
       {{OpenSsl, 1, 56, Named<kBf>, Same, AsIs, false},
        {BotanLib, 1, 56, Named<kBlowfish>, Same, AsIs, true}}},
      {"Cast128",
       {{OpenSsl, 1, 16, Named<kCast5>, Same, AsIs, false},
        {BotanLib, 11, 16, Named<kCast128>, Same, AsIs, true}}},
      {"IDEA", {{BotanLib, 1, 16, Named<kIdea>, To16, AsIs, true}}},
      {"Misty1", {{BotanLib, 1, 16, Named<kMisty1>, To16, EachHalfReversed, false}}},
      {"Gost", {{BotanLib, 1, 32, Named<kGost>, To32, AsIs, true}}},
      {"Rijndael",
       {{OpenSsl, 1, 32, AesBits, To16Or24Or32, AsIs, true},
        {BotanLib, 1, 32, AesBits, To16Or24Or32, AsIs, true}}},
      {"Twofish", {{BotanLib, 1, 32, Named<kTwofish>, To16Or24Or32, AsIs, true}}},
  };
  return rows;
}

// A run of the peer on our bytes: the input (and the IV) in its block
// order, the output back in ours. Fails the test when the peer refuses.
struct Through {
  const PeerCipher& pc;
  std::string name;
  Bytes key;

  Bytes Run(Mode mode, const Bytes& iv, const Bytes& in, bool encrypt) const {
    std::optional<Bytes> out = pc.peer().Cipher(name, mode, key, pc.order(iv), pc.order(in), encrypt);
    if (!out) throw std::runtime_error(std::string(pc.peer().Name()) + " refused " + name);
    return pc.order(*out);
  }
};

class CipherAgainstPeers : public ::testing::TestWithParam<CipherRow> {
 protected:
  void SetUp() override {
    c = crypto::MakeCipher(GetParam().ours);
    ASSERT_NE(c, nullptr);
    B = static_cast<std::size_t>(c->BlockSize() / 8);
  }

  // A random key of a length the peer takes, keyed into our cipher with a
  // random IV, and the peer's run for it.
  Through Keyed(const PeerCipher& pc, std::mt19937& rng, Bytes& iv) {
    const Bytes key = RandomBytes(rng, Uniform(rng, pc.minKey, pc.maxKey));
    iv = RandomBytes(rng, B);
    c->Init(key.data(), static_cast<int>(8 * key.size()), iv.data());
    Bytes theirs = key;
    theirs.resize(pc.padded(key.size()), 0);
    return {pc, pc.name(key.size()), theirs};
  }

  std::unique_ptr<crypto::TBlockCipher> c;
  std::size_t B = 0;
};

std::string Case(const Peer& peer, int i, const Bytes& key, std::size_t bytes) {
  return std::string(peer.Name()) + " case " + std::to_string(i) + ": key " + ToHex(key) + ", " +
         std::to_string(bytes) + " bytes";
}

TEST_P(CipherAgainstPeers, EcbCbcAndCfbAgreeOnRandomKeysAndLengths) {
  for (const PeerCipher& pc : GetParam().peers) {
    std::mt19937 rng(kSeed);
    for (int i = 0; i < kKeysPerCipher; ++i) {
      Bytes iv;
      const Through peer = Keyed(pc, rng, iv);
      const Bytes msg = RandomBytes(rng, B * Uniform(rng, 0, 40));
      SCOPED_TRACE(Case(pc.peer(), i, peer.key, msg.size()));

      Bytes ecb(msg.size());
      for (std::size_t at = 0; at < msg.size(); at += B) c->EncryptECB(msg.data() + at, ecb.data() + at);
      ASSERT_EQ(ToHex(ecb), ToHex(peer.Run(Mode::kEcb, {}, msg, true)));
      Bytes back(msg.size());
      for (std::size_t at = 0; at < msg.size(); at += B) c->DecryptECB(ecb.data() + at, back.data() + at);
      ASSERT_EQ(back, msg);

      Bytes cbc(msg.size());
      c->EncryptCBC(msg.data(), cbc.data(), msg.size());
      ASSERT_EQ(ToHex(cbc), ToHex(peer.Run(Mode::kCbc, iv, msg, true)));
      // Decryption of arbitrary blocks, not only of our own output.
      const Bytes noise = RandomBytes(rng, msg.size());
      Bytes plain(msg.size());
      c->Reset();
      c->DecryptCBC(noise.data(), plain.data(), noise.size());
      ASSERT_EQ(ToHex(plain), ToHex(peer.Run(Mode::kCbc, iv, noise, false)));

      if (pc.cfb8) {
        const Bytes odd = RandomBytes(rng, msg.size() + 3);
        Bytes cfb(odd.size());
        c->Reset();
        c->EncryptCFB(odd.data(), cfb.data(), odd.size());
        ASSERT_EQ(ToHex(cfb), ToHex(peer.Run(Mode::kCfb8, iv, odd, true)));
        c->Reset();
        c->DecryptCFB(odd.data(), cfb.data(), odd.size());
        ASSERT_EQ(ToHex(cfb), ToHex(peer.Run(Mode::kCfb8, iv, odd, false)));
      }
    }
  }
}

// A partial last block is xored with E(CR), CR being the last whole
// ciphertext block (or the IV); no peer has that mode, so E comes from the
// peer's ECB and the rule is applied here.
TEST_P(CipherAgainstPeers, PartialLastBlockIsXoredWithTheNextEncryptedChain) {
  for (const PeerCipher& pc : GetParam().peers) {
    std::mt19937 rng(kSeed + 1);
    for (int i = 0; i < kKeysPerCipher; ++i) {
      Bytes iv;
      const Through peer = Keyed(pc, rng, iv);
      const std::size_t whole = B * Uniform(rng, 0, 6);
      const Bytes msg = RandomBytes(rng, whole + Uniform(rng, 1, B - 1));
      SCOPED_TRACE(Case(pc.peer(), i, peer.key, msg.size()));
      Bytes ct(msg.size());
      c->EncryptCBC(msg.data(), ct.data(), msg.size());

      const Bytes head(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(whole));
      Bytes expected = peer.Run(Mode::kCbc, iv, head, true);
      const Bytes chain =
          whole == 0 ? iv : Bytes(expected.end() - static_cast<std::ptrdiff_t>(B), expected.end());
      const Bytes k = peer.Run(Mode::kEcb, {}, chain, true);
      for (std::size_t j = whole; j < msg.size(); ++j) expected.push_back(msg[j] ^ k[j - whole]);
      ASSERT_EQ(ToHex(ct), ToHex(expected));

      Bytes back(msg.size());
      c->Reset();
      c->DecryptCBC(ct.data(), back.data(), ct.size());
      ASSERT_EQ(back, msg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherAgainstPeers, ::testing::ValuesIn(Ciphers()),
                         [](const auto& p) { return std::string(p.param.ours); });

// Every cipher the program offers meets at least one peer.
TEST(Differential, EveryCipherMeetsAPeer) {
  std::vector<std::string> covered;
  for (const CipherRow& row : Ciphers()) {
    auto c = crypto::MakeCipher(row.ours);
    ASSERT_NE(c, nullptr) << row.ours;
    if (!row.peers.empty()) covered.push_back(c->Algorithm());
  }
  for (const crypto::CipherEntry& entry : crypto::Ciphers())
    EXPECT_NE(std::find(covered.begin(), covered.end(), entry.name), covered.end()) << entry.name;
}

struct HashRow {
  const char* ours;
  const char* label;  // the test's name
  std::vector<std::pair<const Peer& (*)(), const char*>> peers;  // a peer and its name for the hash
};

void PrintTo(const HashRow& row, std::ostream* os) { *os << row.ours; }

class HashAgainstPeers : public ::testing::TestWithParam<HashRow> {};

TEST_P(HashAgainstPeers, DigestsAgreeOnRandomMessagesFedInRandomPieces) {
  const HashRow& row = GetParam();
  auto h = crypto::MakeHash(row.ours);
  ASSERT_NE(h, nullptr);
  for (const auto& [peer, name] : row.peers) {
    std::mt19937 rng(kSeed + 2);
    for (int i = 0; i < 300; ++i) {
      // Mostly around the block and padding boundaries, sometimes longer.
      const std::size_t n = i < 200 ? static_cast<std::size_t>(i) : Uniform(rng, 0, 20000);
      const Bytes msg = RandomBytes(rng, n);
      SCOPED_TRACE(std::string(peer().Name()) + " case " + std::to_string(i) + ", " + std::to_string(n) +
                   " bytes");
      const std::optional<Bytes> theirs = peer().Digest(name, msg);
      ASSERT_TRUE(theirs.has_value()) << peer().Name() << " lacks " << name;

      h->Init();
      for (std::size_t at = 0; at < n;) {
        const std::size_t piece = std::min(n - at, Uniform(rng, 0, 150));
        h->Update(msg.data() + at, piece);
        at += piece;
      }
      Bytes ours(static_cast<std::size_t>(h->HashSize() / 8));
      h->Final(ours.data());
      ASSERT_EQ(ToHex(ours), ToHex(*theirs));
    }
  }
}

// HAVAL has no peer here; scripts/haval_model.py checks it.
INSTANTIATE_TEST_SUITE_P(
    Hashes, HashAgainstPeers,
    ::testing::Values(HashRow{"SHA1", "Sha1", {{OpenSsl, "SHA1"}, {BotanLib, "SHA-160"}}},
                      HashRow{"RipeMD-160", "Rmd160", {{OpenSsl, "RIPEMD160"}, {BotanLib, "RIPEMD-160"}}}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace quelda::test
