// A key shorter than a cipher's fixed length is the same key with zero
// bytes appended up to the next length the cipher uses.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/Registry.h"
#include "tests/crypto/Vectors.h"

namespace quelda::test {
namespace {

struct Padding {
  const char* cipher;
  std::vector<std::size_t> lengths;  // the key lengths the cipher uses, in bytes
  std::size_t shortest;              // shortest key checked
};

// CAST-128 keys of 10 bytes or less also change the round count, so its
// rows start at 11 bytes (the round rule has its own test). Blowfish cycles
// its key instead of padding it.
const Padding kCiphers[] = {
    {"Cast128", {16}, 11},         {"IDEA", {16}, 1},          {"Misty1", {16}, 1},
    {"Gost", {32}, 1},             {"Rijndael", {16, 24, 32}, 1}, {"Twofish", {16, 24, 32}, 1},
};

TEST(KeyPadding, EveryShortKeyEqualsItsZeroPaddedKey) {
  for (const Padding& p : kCiphers) {
    auto c = crypto::MakeCipher(p.cipher);
    ASSERT_NE(c, nullptr) << p.cipher;
    const std::size_t B = static_cast<std::size_t>(c->BlockSize() / 8);
    Bytes block(B);
    for (std::size_t i = 0; i < B; ++i) block[i] = static_cast<std::uint8_t>(0x3C + 5 * i);

    for (std::size_t n = p.shortest; n <= p.lengths.back(); ++n) {
      SCOPED_TRACE(std::string(p.cipher) + " key of " + std::to_string(n) + " bytes");
      std::size_t padded = 0;
      for (std::size_t len : p.lengths)
        if (padded == 0 && len >= n) padded = len;
      // Exactly n bytes, so the sanitizers catch a read past the key.
      Bytes key(n);
      for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
      Bytes zeroPadded = key;
      zeroPadded.resize(padded, 0);

      Bytes shortOut(B), paddedOut(B), back(B);
      c->Init(key.data(), static_cast<int>(n * 8), nullptr);
      c->EncryptECB(block.data(), shortOut.data());
      c->DecryptECB(shortOut.data(), back.data());
      EXPECT_EQ(back, block);
      c->Init(zeroPadded.data(), static_cast<int>(padded * 8), nullptr);
      c->EncryptECB(block.data(), paddedOut.data());
      EXPECT_EQ(ToHex(shortOut), ToHex(paddedOut));
    }
  }
}

}  // namespace
}  // namespace quelda::test
