#include <gtest/gtest.h>

#include <set>

#include "crypto/Blowfish.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

using crypto::ECryptoError;
using crypto::TBlowfish;

TEST(Blowfish, PublishedVectors) {
  // Eric Young's ECB table (33), the variable-key-length series (24) and two
  // long ASCII keys (17 and 26 bytes), encrypted, decrypted and in place.
  EXPECT_EQ(CheckBlockVectors("Blowfish", "blowfish.txt"), 59);
}

TEST(Blowfish, VectorFileHasTheWholeVariableKeySeries) {
  const std::string longKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
  std::set<std::size_t> lengths;
  for (const VectorCase& v : ReadVectors("blowfish.txt")) {
    const std::string& key = v.Get("key");
    if (v.Get("plaintext") == "FEDCBA9876543210" && longKey.compare(0, key.size(), key) == 0)
      lengths.insert(key.size() / 2);
  }
  std::set<std::size_t> expected;
  for (std::size_t n = 1; n <= 24; ++n) expected.insert(n);
  EXPECT_EQ(lengths, expected);
}

// The key bytes are one cyclic stream over the 72 bytes of the P-array: a key
// and the same key written twice (or a one-byte key and any repetition of
// that byte) give the same cipher.
TEST(Blowfish, KeyBytesAreUsedCyclically) {
  TBlowfish a, b;
  const Bytes block = FromHex("0123456789ABCDEF");
  const Bytes one = {0xA7};
  a.Init(one.data(), 8, nullptr);
  const Bytes expected = EncryptBlock(a, block);
  for (std::size_t n : {2u, 3u, 8u, 24u, 56u}) {
    const Bytes repeated(n, 0xA7);
    b.Init(repeated.data(), static_cast<int>(8 * n), nullptr);
    EXPECT_EQ(EncryptBlock(b, block), expected) << n;
  }
  for (std::size_t n : {1u, 5u, 7u, 13u, 28u}) {
    Bytes key(n), twice;
    for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<std::uint8_t>(31 * i + 11);
    twice = key;
    twice.insert(twice.end(), key.begin(), key.end());
    a.Init(key.data(), static_cast<int>(8 * n), nullptr);
    b.Init(twice.data(), static_cast<int>(16 * n), nullptr);
    EXPECT_EQ(EncryptBlock(a, block), EncryptBlock(b, block)) << n;
  }
  // ... while a key that is not a repetition differs.
  const Bytes other = {0xA7, 0xA7, 0xA7, 0xA6};
  b.Init(other.data(), 32, nullptr);
  EXPECT_NE(EncryptBlock(b, block), expected);
}

// Only the first Size / 8 bytes of the key buffer are read.
TEST(Blowfish, ReadsOnlySizeBytesOfKey) {
  TBlowfish a, b;
  Bytes k1(56, 0x11), k2(56, 0x11);
  for (std::size_t i = 20; i < 56; ++i) k2[i] = static_cast<std::uint8_t>(i);
  a.Init(k1.data(), 160, nullptr);
  b.Init(k2.data(), 160, nullptr);
  const Bytes block(8, 0x42);
  EXPECT_EQ(EncryptBlock(a, block), EncryptBlock(b, block));
}

}  // namespace
}  // namespace quelda::test
