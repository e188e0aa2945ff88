// A key shorter than a cipher's fixed length is the same key with zero
// bytes appended up to the next length the cipher uses.
#include <gtest/gtest.h>

#include "crypto/Registry.h"
#include "tests/crypto/Vectors.h"

namespace quelda::test {
namespace {

struct PaddingCase {
  const char* cipher;
  std::size_t keyBytes;     // the short key
  std::size_t paddedBytes;  // the length it is padded to
};

// CAST-128 keys of 10 bytes or less also change the round count, so its
// cases start at 11 bytes.
const PaddingCase kCases[] = {
    {"Cast128", 11, 16}, {"Cast128", 15, 16}, {"IDEA", 1, 16},     {"IDEA", 9, 16},
    {"Misty1", 1, 16},   {"Misty1", 15, 16},  {"Gost", 1, 32},     {"Gost", 20, 32},
    {"Gost", 31, 32},    {"Rijndael", 5, 16}, {"Rijndael", 20, 24}, {"Rijndael", 25, 32},
    {"Twofish", 5, 16},  {"Twofish", 17, 24}, {"Twofish", 30, 32},
};

TEST(KeyPadding, ShortKeyEqualsZeroPaddedKey) {
  for (const PaddingCase& pc : kCases) {
    SCOPED_TRACE(std::string(pc.cipher) + " key of " + std::to_string(pc.keyBytes) + " bytes");
    auto c = crypto::MakeCipher(pc.cipher);
    ASSERT_NE(c, nullptr);
    Bytes key(pc.paddedBytes, 0);
    for (std::size_t i = 0; i < pc.keyBytes; ++i) key[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
    Bytes block(static_cast<std::size_t>(c->BlockSize() / 8), 0x3C);
    Bytes shortOut(block.size()), paddedOut(block.size());

    // Bytes after the short key in the caller's buffer must not be read.
    Bytes dirty = key;
    for (std::size_t i = pc.keyBytes; i < dirty.size(); ++i) dirty[i] = 0xEE;
    c->Init(dirty.data(), static_cast<int>(pc.keyBytes * 8), nullptr);
    c->EncryptECB(block.data(), shortOut.data());
    c->Init(key.data(), static_cast<int>(pc.paddedBytes * 8), nullptr);
    c->EncryptECB(block.data(), paddedOut.data());
    EXPECT_EQ(ToHex(shortOut), ToHex(paddedOut));
  }
}

}  // namespace
}  // namespace quelda::test
