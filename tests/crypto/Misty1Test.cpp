#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/Misty1.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

using crypto::TMisty1;

// The block halves are little-endian words here, big-endian in RFC 2994.
Bytes ReverseHalves(const Bytes& b) {
  Bytes r = b;
  std::reverse(r.begin(), r.begin() + 4);
  std::reverse(r.begin() + 4, r.end());
  return r;
}

TEST(Misty1, PublishedVectorsWithHalvesReversed) {
  // RFC 2994's two blocks and four NESSIE-set cases; the key as printed.
  EXPECT_EQ(CheckBlockVectors("Misty1", "misty1.txt", ReverseHalves), 6);
}

// The RFC blocks taken as printed must not give the RFC ciphertexts: the
// halves really are read little-endian (a big-endian reading would pass).
TEST(Misty1, RfcBlocksAsPrintedDoNotReproduce) {
  const Bytes key = FromHex("00112233445566778899AABBCCDDEEFF");
  const struct {
    const char* plaintext;
    const char* ciphertext;
  } rfc[] = {
      {"0123456789ABCDEF", "8B1DA5F56AB3D07C"},
      {"FEDCBA9876543210", "04B68240B13BE95D"},
  };
  TMisty1 c;
  c.Init(key.data(), 128, nullptr);
  for (const auto& tc : rfc) {
    SCOPED_TRACE(tc.plaintext);
    const Bytes pt = FromHex(tc.plaintext);
    const Bytes ct = FromHex(tc.ciphertext);
    EXPECT_NE(ToHex(EncryptBlock(c, pt)), tc.ciphertext);
    EXPECT_EQ(EncryptBlock(c, ReverseHalves(pt)), ReverseHalves(ct));
  }
}

}  // namespace
}  // namespace quelda::test
