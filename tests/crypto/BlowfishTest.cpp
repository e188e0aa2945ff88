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

// The keying of the file encryption: Size 256 from 20 digest bytes
// and twelve 0xFF bytes, no IV, then CBC over the key buffer for the check
// block. Expected values from OpenSSL's BF_set_key / BF_ecb_encrypt, with the
// CBC chaining (and the partial-block rule of the mode) applied around them.
TEST(Blowfish, FileEncryptionKeying) {
  const Bytes key = FromHex("D04AF524F609C78583EA8CEF893A5417F5920756FFFFFFFFFFFFFFFFFFFFFFFF");  // SHA1("quelda") + FF x 12
  TBlowfish c;
  c.Init(key.data(), 256, nullptr);
  EXPECT_EQ(ToHex(EncryptBlock(c, Bytes(8, 0xFF))), "DA2636D7D02DCE99");  // the IV
  Bytes check(32);
  c.EncryptCBC(key.data(), check.data(), 32);
  EXPECT_EQ(ToHex(check), "37DCE119C73C6BAA7B2F11F835939A956D1C6E867E88907B12131595492FB3B2");

  Bytes msg(29);
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(7 * i + 1);
  c.Reset();
  Bytes ct = msg;
  c.EncryptCBC(ct.data(), ct.data(), ct.size());
  EXPECT_EQ(ToHex(ct), "D05342D958EBF382F96C2CD1D147D52081EFA6A25772BE98C0FFCEF38A");
  c.Reset();
  c.DecryptCBC(ct.data(), ct.data(), ct.size());
  EXPECT_EQ(ct, msg);
}

}  // namespace
}  // namespace quelda::test
