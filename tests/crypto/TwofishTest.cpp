#include <gtest/gtest.h>

#include "crypto/Twofish.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

Bytes Encrypt(crypto::TBlockCipher& c, const Bytes& key, int bits, const Bytes& pt) {
  c.Init(key.data(), bits, nullptr);
  Bytes ct(16);
  c.EncryptECB(pt.data(), ct.data());
  return ct;
}

TEST(Twofish, PublishedVectors) {
  // The paper's examples for 128/192/256-bit keys and single chain steps.
  EXPECT_EQ(CheckBlockVectors("Twofish", "twofish.txt"), 16);
}

// The paper's 49-step chains: C = E(K, P), then K = first N/8 bytes of
// (P || K) and P = C. Every step is also decrypted back.
TEST(Twofish, PublishedChains) {
  crypto::TTwofish c;
  int chains = 0;
  for (const VectorCase& v : ReadVectors("twofish.txt")) {
    if (!v.Has("iterations")) continue;
    SCOPED_TRACE("chain at line " + std::to_string(v.line));
    Bytes key = FromHex(v.Get("key"));
    Bytes pt = FromHex(v.Get("plaintext"));
    Bytes ct(16), back(16);
    const int steps = std::stoi(v.Get("iterations"));
    for (int i = 0; i < steps; ++i) {
      c.Init(key.data(), static_cast<int>(key.size() * 8), nullptr);
      c.EncryptECB(pt.data(), ct.data());
      c.DecryptECB(ct.data(), back.data());
      ASSERT_EQ(back, pt) << "step " << i + 1;
      Bytes next = pt;
      next.insert(next.end(), key.begin(), key.end());
      next.resize(key.size());
      key = next;
      pt = ct;
    }
    EXPECT_EQ(ToHex(ct), v.Get("ciphertext"));
    ++chains;
  }
  EXPECT_EQ(chains, 3);
}

// Every accepted key length other than 128/192/256 bits is the key
// zero-padded to the next of those.
TEST(Twofish, ShortKeysAreZeroPadded) {
  crypto::TTwofish c;
  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA5 ^ (37 * i));
  const Bytes pt = FromHex("00112233445566778899AABBCCDDEEFF");
  for (std::size_t bytes = 1; bytes <= 32; ++bytes) {
    SCOPED_TRACE("key bytes " + std::to_string(bytes));
    const std::size_t full = bytes <= 16 ? 16 : bytes <= 24 ? 24 : 32;
    Bytes padded(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(bytes));
    padded.resize(full, 0);
    const Bytes shortCt = Encrypt(c, key, static_cast<int>(bytes * 8), pt);
    EXPECT_EQ(ToHex(shortCt), ToHex(Encrypt(c, padded, static_cast<int>(full * 8), pt)));
  }
  // The key length, not the key bytes, picks N: zero keys of 128/192/256 bits differ.
  Bytes zeros(32, 0);
  EXPECT_NE(Encrypt(c, zeros, 128, pt), Encrypt(c, zeros, 192, pt));
  EXPECT_NE(Encrypt(c, zeros, 192, pt), Encrypt(c, zeros, 256, pt));
}

}  // namespace
}  // namespace quelda::test
