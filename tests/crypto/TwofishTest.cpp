#include <gtest/gtest.h>

#include "crypto/Twofish.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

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

}  // namespace
}  // namespace quelda::test
