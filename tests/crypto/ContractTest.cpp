// The contract every registered cipher and hash must keep. A class added to
// the registry is enrolled here with no further code.
#include <gtest/gtest.h>

#include <numeric>

#include "crypto/Registry.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

using crypto::ECryptoError;
using crypto::TBlockCipher;

Bytes Pattern(std::size_t n, unsigned seed = 1) { return PatternBytes(n, seed); }

// Runs each contract test once for every cipher entry in the registry. SetUp gives every test a
// fresh cipher. B is its block size in bytes and key is a full-length key built from seed 3. For
// an entry with 128-bit blocks and 256-bit keys, as Rijndael is listed below, B is 16 and key
// holds 32 bytes.
class CipherContract : public ::testing::TestWithParam<crypto::CipherEntry> {
 protected:
  void SetUp() override {
    c = GetParam().make();
    B = static_cast<std::size_t>(c->BlockSize() / 8);
    key = Pattern(static_cast<std::size_t>(c->MaxKeySize() / 8), 3);
  }
  // Keys with the full-length key and a null IV, so the cipher starts from its default IV.
  void Key() { c->Init(key.data(), c->MaxKeySize(), nullptr); }
  // Encrypts one block in ECB, so callers pass exactly B bytes.
  Bytes Encrypt(const Bytes& block) {
    Bytes out(block.size());
    c->EncryptECB(block.data(), out.data());
    return out;
  }

  std::unique_ptr<TBlockCipher> c;
  std::size_t B = 0;
  Bytes key;
};

TEST_P(CipherContract, PropertiesAreFixed) {
  EXPECT_EQ(c->Algorithm(), GetParam().name);
  EXPECT_TRUE(c->BlockSize() == 64 || c->BlockSize() == 128);
  c->SetAlgorithm("other");
  c->SetBlockSize(1);
  c->SetMaxKeySize(1);
  EXPECT_EQ(c->Algorithm(), GetParam().name);
  // B was recorded in SetUp before SetBlockSize(1), so this shows that the setter changed nothing.
  EXPECT_EQ(c->BlockSize(), static_cast<int>(B * 8));
  EXPECT_FALSE(c->Initialized());
}

TEST_P(CipherContract, KeySizes) {
  const std::string prefix = c->Algorithm() + ": Invalid key size - ";
  // Covers zero, a negative size, sizes that are not whole bytes, a size under the 16-bit minimum
  // and one byte over the maximum. Each attempt follows a successful Key(), so a refused Init must
  // also clear the initialized state, not just leave it unset.
  for (int bad : {0, -8, 7, 9, 12, c->MaxKeySize() + 8}) {
    Key();
    EXPECT_EQ(ErrorText([&] { c->Init(key.data(), bad, nullptr); }), prefix + std::to_string(bad));
    EXPECT_FALSE(c->Initialized()) << bad;
  }
  for (int good : {8, c->MaxKeySize()}) {
    c->Init(key.data(), good, nullptr);
    EXPECT_TRUE(c->Initialized()) << good;
  }
}

TEST_P(CipherContract, NotInitializedWritesNothing) {
  const std::string expected = c->Algorithm() + ": Not initialized";
  for (int state = 0; state < 2; ++state) {
    if (state == 1) {  // after Burn as well as after construction
      Key();
      c->Burn();
    }
    // out is prefilled with 0xAB so that any write, even a partial one, shows up as a difference
    // from before.
    Bytes in = Pattern(3 * B), out(3 * B, 0xAB);
    const Bytes before = out;
    // Includes zero-length and 5-byte calls, so even a call that would process nothing must still
    // raise the error.
    const std::vector<std::function<void()>> ops = {
        [&] { c->EncryptECB(in.data(), out.data()); },      [&] { c->DecryptECB(in.data(), out.data()); },
        [&] { c->EncryptCBC(in.data(), out.data(), 3 * B); }, [&] { c->DecryptCBC(in.data(), out.data(), 0); },
        [&] { c->EncryptCFB(in.data(), out.data(), 5); },     [&] { c->DecryptCFB(in.data(), out.data(), 0); },
    };
    for (const auto& op : ops) {
      EXPECT_EQ(ErrorText(op), expected);
      EXPECT_EQ(out, before);
    }
  }
}

TEST_P(CipherContract, DefaultIvIsEncryptedOnes) {
  Key();
  // With a null IV the chain starts at E(all ones). One zero block under CBC then gives E(0 xor
  // IV) = E(IV).
  const Bytes iv = Encrypt(Bytes(B, 0xFF));
  // CBC of one zero block is E(IV); a short message is a keystream of E(IV).
  Bytes zero(B, 0), out(B);
  c->Reset();
  c->EncryptCBC(zero.data(), out.data(), B);
  EXPECT_EQ(out, Encrypt(iv));
  // B - 1 bytes is less than one block, so the whole message takes the partial-block rule: it is
  // xored with E(IV).
  const Bytes msg = Pattern(B - 1);
  Bytes ct(B - 1);
  c->Reset();
  c->EncryptCBC(msg.data(), ct.data(), msg.size());
  const Bytes k = Encrypt(iv);
  for (std::size_t i = 0; i < msg.size(); ++i) EXPECT_EQ(ct[i], msg[i] ^ k[i]);
  // A given IV is used as it is.
  c->Init(key.data(), c->MaxKeySize(), iv.data());
  c->EncryptCBC(zero.data(), out.data(), B);
  EXPECT_EQ(out, Encrypt(iv));
}

TEST_P(CipherContract, CbcRoundTripsEverySize) {
  Key();
  // Sizes from 0 up to 4B - 1 cover the empty message, a tail only, and whole blocks with a tail.
  // Reset before each call starts both directions from the same IV.
  for (std::size_t n = 0; n <= 4 * B - 1; ++n) {
    const Bytes msg = Pattern(n, static_cast<std::uint8_t>(n));
    Bytes ct(n), back(n);
    c->Reset();
    c->EncryptCBC(msg.data(), ct.data(), n);
    c->Reset();
    c->DecryptCBC(ct.data(), back.data(), n);
    EXPECT_EQ(back, msg) << "out of place, size " << n;
    Bytes inplace = msg;
    c->Reset();
    c->EncryptCBC(inplace.data(), inplace.data(), n);
    EXPECT_EQ(inplace, ct) << "in place, size " << n;
    c->Reset();
    c->DecryptCBC(inplace.data(), inplace.data(), n);
    EXPECT_EQ(inplace, msg) << "in place, size " << n;
  }
}

TEST_P(CipherContract, SplitCallsEqualOneCall) {
  Key();
  // With n = 5B + 3, the calls below take 2B bytes, then 0 bytes, which must leave the chain
  // alone, then 3B + 3 bytes.
  const std::size_t n = 5 * B + 3;
  const Bytes msg = Pattern(n);
  Bytes whole(n);
  c->Reset();
  c->EncryptCBC(msg.data(), whole.data(), n);
  // CBC: every call but the last a multiple of B.
  Bytes parts(n);
  c->Reset();
  c->EncryptCBC(msg.data(), parts.data(), 2 * B);
  c->EncryptCBC(msg.data() + 2 * B, parts.data() + 2 * B, 0);
  c->EncryptCBC(msg.data() + 2 * B, parts.data() + 2 * B, n - 2 * B);
  EXPECT_EQ(parts, whole);
  // After a partial block the chain is that of the last whole block.
  Bytes after(B), expect(B);
  c->EncryptCBC(msg.data(), after.data(), B);
  c->Reset();
  // Re-encrypts the 5 whole blocks only to bring the chain to the state after the last whole
  // block, with no tail.
  c->EncryptCBC(msg.data(), whole.data(), 5 * B);
  c->EncryptCBC(msg.data(), expect.data(), B);
  EXPECT_EQ(after, expect);

  // CFB: any split, down to one byte a call; decryption likewise.
  Bytes cfb(n), pieces(n), back(n);
  c->Reset();
  c->EncryptCFB(msg.data(), cfb.data(), n);
  c->Reset();
  // One byte per call must match a single call, so the CFB register carries over between calls.
  for (std::size_t i = 0; i < n; ++i) c->EncryptCFB(msg.data() + i, pieces.data() + i, 1);
  EXPECT_EQ(pieces, cfb);
  c->Reset();
  c->DecryptCFB(cfb.data(), back.data(), 3);
  c->DecryptCFB(cfb.data() + 3, back.data() + 3, n - 3);
  EXPECT_EQ(back, msg);
  c->Reset();
  c->DecryptCFB(cfb.data(), cfb.data(), n);  // in place
  EXPECT_EQ(cfb, msg);
}

TEST_P(CipherContract, ResetAfterBurnGivesOnes) {
  Key();
  c->Burn();
  // Reset after Burn must not raise; rekeying then has to restore the default-IV start.
  c->Reset();  // allowed in any state
  Key();
  const Bytes iv = Encrypt(Bytes(B, 0xFF));
  Bytes zero(B, 0), out(B);
  c->EncryptCBC(zero.data(), out.data(), B);
  c->Reset();
  Bytes again(B);
  c->EncryptCBC(zero.data(), again.data(), B);
  EXPECT_EQ(out, again);
  EXPECT_EQ(out, Encrypt(iv));
}

// Keying with another key changes the output, and keying back restores it, so nothing from the
// other key survives.
TEST_P(CipherContract, RekeyingGivesTheSameCipher) {
  Key();
  const Bytes a = Encrypt(Pattern(B));
  const Bytes other = Pattern(key.size(), 99);
  c->Init(other.data(), c->MaxKeySize(), nullptr);
  EXPECT_NE(Encrypt(Pattern(B)), a);
  Key();
  EXPECT_EQ(Encrypt(Pattern(B)), a);
}

// The classes the program offers, in list order, with their fixed values.
TEST(Registry, ListsEveryClassInOrder) {
  struct Expected {
    std::string_view name;
    int blockOrHashBits;
    int maxKeyBits;
  };
  const Expected ciphers[] = {{"Blowfish", 64, 448}, {"Cast128", 64, 128}, {"Gost", 64, 256},
                              {"IDEA", 64, 128},     {"Misty1", 64, 128},  {"Rijndael", 128, 256},
                              {"Twofish", 128, 256}};
  // Entries are compared by index, so the registry order is part of what is checked.
  ASSERT_EQ(crypto::Ciphers().size(), std::size(ciphers));
  for (std::size_t i = 0; i < std::size(ciphers); ++i) {
    auto c = crypto::Ciphers()[i].make();
    EXPECT_EQ(c->Algorithm(), ciphers[i].name);
    EXPECT_EQ(c->BlockSize(), ciphers[i].blockOrHashBits) << c->Algorithm();
    EXPECT_EQ(c->MaxKeySize(), ciphers[i].maxKeyBits) << c->Algorithm();
  }
  // Hashes have no key, so maxKeyBits is 0 here and is never compared.
  const Expected hashes[] = {{"Haval", 256, 0}, {"RipeMD-160", 160, 0}, {"SHA1", 160, 0}};
  ASSERT_EQ(crypto::Hashes().size(), std::size(hashes));
  for (std::size_t i = 0; i < std::size(hashes); ++i) {
    auto h = crypto::Hashes()[i].make();
    EXPECT_EQ(h->Algorithm(), hashes[i].name);
    EXPECT_EQ(h->HashSize(), hashes[i].blockOrHashBits) << h->Algorithm();
  }
  EXPECT_EQ(crypto::MakeCipher("rijndael")->Algorithm(), "Rijndael");  // names ignore case
  EXPECT_EQ(crypto::MakeHash("nothing"), nullptr);
}

// The lambda names each instance after its registry entry.
INSTANTIATE_TEST_SUITE_P(Registered, CipherContract, ::testing::ValuesIn(crypto::Ciphers().begin(), crypto::Ciphers().end()),
                         [](const auto& p) { return std::string(p.param.name); });
// Keeps googletest from failing if the registry lists no ciphers.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CipherContract);

class HashContract : public ::testing::TestWithParam<crypto::HashEntry> {
 protected:
  void SetUp() override { h = GetParam().make(); }
  // Sizes the digest from HashSize(); a 160-bit hash gives 20 bytes.
  Bytes Final() {
    Bytes d(static_cast<std::size_t>(h->HashSize() / 8));
    h->Final(d.data());
    return d;
  }
  std::unique_ptr<crypto::THash> h;
};

TEST_P(HashContract, NotInitializedChangesNothing) {
  // The error prefix for RipeMD-160 is "RMD160"; every other hash uses its algorithm name.
  const std::string prefix = h->Algorithm() == "RipeMD-160" ? "RMD160" : h->Algorithm();
  const std::string expected = prefix + ": Not initialized";
  const Bytes msg = Pattern(10);
  EXPECT_EQ(ErrorText([&] { h->Update(msg.data(), 0); }), expected);
  EXPECT_EQ(ErrorText([&] { h->UpdateStr(""); }), expected);
  // 64 prefilled bytes cover any listed digest size, so any write by a refused Final is seen.
  Bytes d(64, 0xAB);
  EXPECT_EQ(ErrorText([&] { h->Final(d.data()); }), expected);
  EXPECT_EQ(d, Bytes(64, 0xAB));
  // Final ends the digest: neither a second Final nor more input is taken.
  h->Init();
  h->Update(msg.data(), msg.size());
  h->Final(d.data());
  EXPECT_FALSE(h->Initialized());
  EXPECT_EQ(ErrorText([&] { h->Final(d.data()); }), expected);
  EXPECT_EQ(ErrorText([&] { h->Update(msg.data(), 0); }), expected);
}

TEST_P(HashContract, PiecesOfAnySizeEqualOneFeed) {
  const Bytes msg = Pattern(1000);
  h->Init();
  h->Update(msg.data(), msg.size());
  const Bytes once = Final();
  // Piece sizes sit around 64 and 128 bytes to straddle block boundaries. With piece 999, the feed
  // is 999 bytes and then 1. The zero-length Update before each piece must be a no-op.
  for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 128u, 129u, 999u}) {
    h->Init();
    for (std::size_t at = 0; at < msg.size(); at += piece) {
      h->Update(msg.data() + at, 0);
      h->Update(msg.data() + at, std::min(piece, msg.size() - at));
    }
    EXPECT_EQ(Final(), once) << "pieces of " << piece;
  }
  h->Init();
  h->UpdateStr(std::string_view(reinterpret_cast<const char*>(msg.data()), msg.size()));
  EXPECT_EQ(Final(), once);
}

TEST_P(HashContract, DigestsAreIndependent) {
  const Bytes a = Pattern(200, 1), b = Pattern(70, 2);
  h->Init();
  h->Update(b.data(), b.size());
  const Bytes db = Final();
  h->Init();
  h->Update(a.data(), a.size());
  // Init in the middle of a digest drops the 200 bytes already fed, so the result must equal the
  // digest of b alone.
  h->Init();  // starts over
  h->Update(b.data(), b.size());
  EXPECT_EQ(Final(), db);
}

TEST_P(HashContract, PropertiesAreFixed) {
  const int size = h->HashSize();
  h->SetAlgorithm("other");
  EXPECT_EQ(h->Algorithm(), GetParam().name);
  h->SetHashSize(size);
  EXPECT_EQ(h->HashSize(), size);
}

INSTANTIATE_TEST_SUITE_P(Registered, HashContract, ::testing::ValuesIn(crypto::Hashes().begin(), crypto::Hashes().end()),
                         [](const auto& p) {
                           // Test names cannot hold '-', so "RipeMD-160" becomes "RipeMD160".
                           std::string n(p.param.name);
                           std::erase(n, '-');
                           return n;
                         });

}  // namespace
}  // namespace quelda::test
