// The keying of the passphrase file encryption, for every cipher: the key is
// the first 128 or 256 bits of SHA1(passphrase) followed by twelve 0xFF
// bytes, with no IV, then CBC over that 32-byte buffer for the check block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "crypto/Registry.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

struct Keying {
  std::string_view cipher;
  int keyBits;
  std::string_view iv, checkBlock, message;  // message: 3 blocks and 5 bytes of 7i + 1
};

// Independent values: each cipher's block function from another library
// (OpenSSL, through Python's cryptography package, for Blowfish, CAST-128,
// IDEA and AES; libgcrypt for Twofish and for GOST 28147-89 with the
// GOST R 34.11-94 test S-boxes; for MISTY1 a Python model of RFC 2994,
// checked against the RFC's blocks, with the halves read little-endian),
// with the CBC chaining and the partial-block rule of the mode applied
// around it.
// clang-format off
const Keying kKeyings[] = {
    {"Blowfish", 256, "DA2636D7D02DCE99", "37DCE119C73C6BAA7B2F11F835939A956D1C6E867E88907B12131595492FB3B2",
     "D05342D958EBF382F96C2CD1D147D52081EFA6A25772BE98C0FFCEF38A"},
    {"Cast128", 128, "79A5DB0273B1E13B", "A5161DBA42CD59E31EBF8C9AFD343A626365EC49C1E38EBBF121BDD33AE7B662",
     "EA20ECBA34052071897A021EA723FF2B1A9F5976D1E553A25D8170F8B6"},
    {"Gost", 256, "0175F8B9A0BC9453", "9310ED50BBD0FE4AD1368DF6A57A8FEEC3B7F92E3AD9E6E960F8114EB07E1CA9",
     "77DEB1168306F21FAED603BA1B57F559C76FFD92299ED075DE5E09D2B3"},
    {"IDEA", 128, "124DB820033E609F", "500E84D93B507526F7A1EAABD3B25001E72BDA2188634EBBEBD9CC60FDE65788",
     "95A84C074EFEFCB2062987E7DA0856C301D4AF28FD297EDAEE39379389"},
    {"Misty1", 128, "183180A38BF681D3", "F465EFB06CE7C3CB9FADF8C314AE5F690EBC1D55FBAD1A3E0CC933C0D883CFD9",
     "A02578A11B530E132D7194E6C0854EA7F9835D747DDDB11443D2381CC5"},
    {"Rijndael", 256, "97B7D2DA8E1785E305C1F7BE61F68B43",
     "7B60D378D67DFB57A25DE2E1582CCBCDE1790D3DFA11756C937B91C66BB17AC6",
     "665F25398AAB6DBFA92DF56C6E9D351D4E65050FB2CB4BA8C746AEB8E7C00A8AED0AEC211F3CEA4D2F0CF2C8C9087FF5D85CCDB408"},
    {"Twofish", 256, "82F8142E8B82BEB2AB714AED2390F1D0",
     "2B783D40DBC5B57A767D8B400227A99B8A19DF22560D658A0FF9EE5F6E5915AF",
     "EF9CD755679BC42F5F81624A66170DE42D71F3542D40A525DAFAA5865BA61A78AA566E8660110C465AA2906670B95236325B388D48"},
};
// clang-format on

TEST(FileKeying, EveryCipherGivesTheIndependentIvCheckBlockAndCiphertext) {
  // SHA1("quelda") and twelve 0xFF bytes.
  const Bytes keyBuffer = FromHex("D04AF524F609C78583EA8CEF893A5417F5920756FFFFFFFFFFFFFFFFFFFFFFFF");
  int covered = 0;
  for (const crypto::CipherEntry& entry : crypto::Ciphers()) {
    SCOPED_TRACE(std::string(entry.name));
    const Keying* row = nullptr;
    for (const Keying& k : kKeyings)
      if (k.cipher == entry.name) row = &k;
    ASSERT_NE(row, nullptr) << "a registered cipher without file-keying values";
    ++covered;

    auto c = entry.make();
    const std::size_t B = static_cast<std::size_t>(c->BlockSize() / 8);
    EXPECT_EQ(std::min(c->MaxKeySize(), 256), row->keyBits);
    c->Init(keyBuffer.data(), row->keyBits, nullptr);
    EXPECT_EQ(ToHex(EncryptBlock(*c, Bytes(B, 0xFF))), row->iv);

    Bytes check = keyBuffer;
    c->EncryptCBC(check.data(), check.data(), check.size());
    EXPECT_EQ(ToHex(check), row->checkBlock);

    Bytes msg(3 * B + 5);
    for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(7 * i + 1);
    c->Reset();
    Bytes ct = msg;
    c->EncryptCBC(ct.data(), ct.data(), ct.size());
    EXPECT_EQ(ToHex(ct), row->message);
    c->Reset();
    c->DecryptCBC(ct.data(), ct.data(), ct.size());
    EXPECT_EQ(ct, msg);
  }
  EXPECT_EQ(covered, static_cast<int>(std::size(kKeyings)));
}

}  // namespace
}  // namespace quelda::test
