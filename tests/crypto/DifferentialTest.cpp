// Our ciphers and hashes against OpenSSL's, on random keys, messages and
// lengths from a fixed seed (a failure names its case, and a rerun repeats
// it). OpenSSL is a test oracle here only; the product never links it.
// An algorithm this OpenSSL lacks (IDEA and RIPEMD-160 live in its legacy
// provider) is skipped, not failed.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "crypto/Registry.h"
#include "tests/crypto/Vectors.h"

namespace quelda::test {
namespace {

constexpr std::uint32_t kSeed = 20240613;
constexpr int kKeysPerCipher = 150;

// Loads the default and the legacy provider once (loading one explicitly
// stops OpenSSL from loading the default by itself), and unloads them at exit.
void LoadProviders() {
  struct Providers {
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    // The legacy one may be missing: its algorithms are then skipped.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ~Providers() {
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (base) OSSL_PROVIDER_unload(base);
    }
  };
  static const Providers providers;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
  void operator()(EVP_MD_CTX* m) const { EVP_MD_CTX_free(m); }
};
template <class T>
using Owned = std::unique_ptr<T, CipherDeleter>;

Owned<EVP_CIPHER> FetchCipher(const std::string& name) {
  LoadProviders();
  return Owned<EVP_CIPHER>(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
}

// One OpenSSL run without padding; nullopt when OpenSSL refuses the key.
std::optional<Bytes> OpenSsl(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& in,
                             bool encrypt) {
  Owned<EVP_CIPHER> cipher = FetchCipher(name);
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return std::nullopt;
  const int enc = encrypt ? 1 : 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1) return std::nullopt;
  if (EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc, nullptr) != 1)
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

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

std::size_t Uniform(std::mt19937& rng, std::size_t lo, std::size_t hi) {
  return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

struct CipherRow {
  const char* ours;
  std::size_t minKey, maxKey;  // key lengths we draw, in bytes
  // OpenSSL's name for a mode ("ECB", "CBC", "CFB8") and our key length,
  // and the key it must be given: the same bytes, or zero-padded to the
  // length the cipher uses (our rule for short keys).
  std::string (*name)(const char* mode, std::size_t keyBytes);
  std::size_t (*padded)(std::size_t keyBytes);
  bool cfb8;  // OpenSSL has 8-bit CFB for it
};

void PrintTo(const CipherRow& row, std::ostream* os) { *os << row.ours; }

std::size_t Same(std::size_t n) { return n; }
std::size_t To16(std::size_t) { return 16; }
std::size_t AesLength(std::size_t n) { return n <= 16 ? 16 : n <= 24 ? 24 : 32; }

const CipherRow kCiphers[] = {
    {"Blowfish", 1, 56, [](const char* m, std::size_t) { return std::string("BF-") + m; }, Same, false},
    {"Cast128", 1, 16, [](const char* m, std::size_t) { return std::string("CAST5-") + m; }, Same, false},
    {"IDEA", 1, 16, [](const char* m, std::size_t) { return std::string("IDEA-") + m; }, To16, false},
    {"Rijndael", 1, 32,
     [](const char* m, std::size_t n) { return "AES-" + std::to_string(8 * AesLength(n)) + "-" + m; },
     AesLength, true},
};

class CipherAgainstOpenSsl : public ::testing::TestWithParam<CipherRow> {
 protected:
  void SetUp() override {
    const CipherRow& row = GetParam();
    if (!FetchCipher(row.name("ECB", row.maxKey)))
      GTEST_SKIP() << row.name("ECB", row.maxKey) << " is not available in this OpenSSL";
    c = crypto::MakeCipher(row.ours);
    ASSERT_NE(c, nullptr);
    B = static_cast<std::size_t>(c->BlockSize() / 8);
  }

  // A random key of an allowed length, and the key OpenSSL gets for it.
  std::pair<Bytes, Bytes> Key(std::mt19937& rng) {
    const CipherRow& row = GetParam();
    Bytes key = RandomBytes(rng, Uniform(rng, row.minKey, row.maxKey));
    Bytes theirs = key;
    theirs.resize(row.padded(key.size()), 0);
    return {key, theirs};
  }

  std::unique_ptr<crypto::TBlockCipher> c;
  std::size_t B = 0;
};

TEST_P(CipherAgainstOpenSsl, EcbAndWholeBlockCbcAgreeOnRandomKeysAndLengths) {
  const CipherRow& row = GetParam();
  std::mt19937 rng(kSeed);
  for (int i = 0; i < kKeysPerCipher; ++i) {
    const auto [key, theirs] = Key(rng);
    const Bytes iv = RandomBytes(rng, B);
    const Bytes msg = RandomBytes(rng, B * Uniform(rng, 0, 40));
    SCOPED_TRACE("case " + std::to_string(i) + ": key " + ToHex(key) + ", " + std::to_string(msg.size()) +
                 " bytes");
    c->Init(key.data(), static_cast<int>(8 * key.size()), iv.data());

    Bytes ecb(msg.size());
    for (std::size_t at = 0; at < msg.size(); at += B) c->EncryptECB(msg.data() + at, ecb.data() + at);
    ASSERT_EQ(ToHex(ecb), ToHex(OpenSsl(row.name("ECB", key.size()), theirs, {}, msg, true).value()));
    Bytes back(msg.size());
    for (std::size_t at = 0; at < msg.size(); at += B) c->DecryptECB(ecb.data() + at, back.data() + at);
    ASSERT_EQ(back, msg);

    Bytes cbc(msg.size());
    c->EncryptCBC(msg.data(), cbc.data(), msg.size());
    ASSERT_EQ(ToHex(cbc), ToHex(OpenSsl(row.name("CBC", key.size()), theirs, iv, msg, true).value()));
    // Decryption of arbitrary blocks, not only of our own output.
    const Bytes noise = RandomBytes(rng, msg.size());
    Bytes plain(msg.size());
    c->Reset();
    c->DecryptCBC(noise.data(), plain.data(), noise.size());
    ASSERT_EQ(ToHex(plain), ToHex(OpenSsl(row.name("CBC", key.size()), theirs, iv, noise, false).value()));

    if (row.cfb8) {
      Bytes cfb(msg.size() + 3);
      const Bytes odd = RandomBytes(rng, cfb.size());
      c->Reset();
      c->EncryptCFB(odd.data(), cfb.data(), odd.size());
      ASSERT_EQ(ToHex(cfb), ToHex(OpenSsl(row.name("CFB8", key.size()), theirs, iv, odd, true).value()));
    }
  }
}

// A partial last block is xored with E(CR), CR being the last whole
// ciphertext block (or the IV); OpenSSL has no such mode, so E comes from its
// ECB and the rule is applied here.
TEST_P(CipherAgainstOpenSsl, PartialLastBlockIsXoredWithTheNextEncryptedChain) {
  const CipherRow& row = GetParam();
  std::mt19937 rng(kSeed + 1);
  for (int i = 0; i < kKeysPerCipher; ++i) {
    const auto [key, theirs] = Key(rng);
    const Bytes iv = RandomBytes(rng, B);
    const std::size_t whole = B * Uniform(rng, 0, 6);
    const Bytes msg = RandomBytes(rng, whole + Uniform(rng, 1, B - 1));
    SCOPED_TRACE("case " + std::to_string(i) + ": key " + ToHex(key) + ", " + std::to_string(msg.size()) +
                 " bytes");
    c->Init(key.data(), static_cast<int>(8 * key.size()), iv.data());
    Bytes ct(msg.size());
    c->EncryptCBC(msg.data(), ct.data(), msg.size());

    const Bytes head(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(whole));
    Bytes expected = OpenSsl(row.name("CBC", key.size()), theirs, iv, head, true).value();
    const Bytes chain =
        whole == 0 ? iv : Bytes(expected.end() - static_cast<std::ptrdiff_t>(B), expected.end());
    const Bytes k = OpenSsl(row.name("ECB", key.size()), theirs, {}, chain, true).value();
    for (std::size_t j = whole; j < msg.size(); ++j) expected.push_back(msg[j] ^ k[j - whole]);
    ASSERT_EQ(ToHex(ct), ToHex(expected));

    Bytes back(msg.size());
    c->Reset();
    c->DecryptCBC(ct.data(), back.data(), ct.size());
    ASSERT_EQ(back, msg);
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherAgainstOpenSsl, ::testing::ValuesIn(kCiphers),
                         [](const auto& p) { return std::string(p.param.ours); });

struct HashRow {
  const char* ours;
  const char* openssl;
  const char* label;  // the test's name
};

void PrintTo(const HashRow& row, std::ostream* os) { *os << row.ours; }

class HashAgainstOpenSsl : public ::testing::TestWithParam<HashRow> {};

TEST_P(HashAgainstOpenSsl, DigestsAgreeOnRandomMessagesFedInRandomPieces) {
  const HashRow& row = GetParam();
  LoadProviders();
  Owned<EVP_MD> md(EVP_MD_fetch(nullptr, row.openssl, nullptr));
  if (!md) GTEST_SKIP() << row.openssl << " is not available in this OpenSSL";
  auto h = crypto::MakeHash(row.ours);
  ASSERT_NE(h, nullptr);

  std::mt19937 rng(kSeed + 2);
  for (int i = 0; i < 300; ++i) {
    // Mostly around the block and padding boundaries, sometimes longer.
    const std::size_t n = i < 200 ? static_cast<std::size_t>(i) : Uniform(rng, 0, 20000);
    const Bytes msg = RandomBytes(rng, n);
    SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(n) + " bytes");

    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    unsigned int len = 0;
    Bytes theirs(EVP_MAX_MD_SIZE);
    ASSERT_EQ(EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()), 1);
    ASSERT_EQ(EVP_DigestFinal_ex(ctx.get(), theirs.data(), &len), 1);
    theirs.resize(len);

    h->Init();
    for (std::size_t at = 0; at < n;) {
      const std::size_t piece = std::min(n - at, Uniform(rng, 0, 150));
      h->Update(msg.data() + at, piece);
      at += piece;
    }
    Bytes ours(static_cast<std::size_t>(h->HashSize() / 8));
    h->Final(ours.data());
    ASSERT_EQ(ToHex(ours), ToHex(theirs));
  }
}

INSTANTIATE_TEST_SUITE_P(Hashes, HashAgainstOpenSsl,
                         ::testing::Values(HashRow{"SHA1", "SHA1", "Sha1"},
                                           HashRow{"RipeMD-160", "RIPEMD160", "Rmd160"}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace quelda::test
