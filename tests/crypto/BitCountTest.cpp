// The message length in bits must carry into its high word.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "crypto/Registry.h"
#include "tests/crypto/KnownAnswer.h"
#include "tests/crypto/StandardHaval.h"

namespace quelda::test {
namespace {

// 2^29 + 64 zero bytes are more than 2^32 bits. Digests computed
// independently: SHA-1 and RIPEMD-160 with Python hashlib; published HAVAL
// (pad byte 0x01) with PHP's hash("haval256,5"); the 0x80 value with the
// HAVAL model in scripts/haval_model.py ("long"), which also gives the 0x01 one.
TEST(BitCount, LongMessageCarriesIntoTheHighWord) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<crypto::THash>()> make;
    const char* digest;
  } rows[] = {
      {"SHA1", [] { return crypto::MakeHash("SHA1"); }, "04428C197A00753DF08C542599882BCEC6DE90D1"},
      {"RipeMD-160", [] { return crypto::MakeHash("RipeMD-160"); },
       "67AF96E5FADB5872EEC934FCC05547C513A99E70"},
      {"Haval", [] { return crypto::MakeHash("Haval"); },
       "C41D8DAFF819750C3A7BBD0589050140BEC3B7501A26C6D9C196C049BE59236C"},
      {"published HAVAL", [] { return std::make_unique<StandardHaval>(); },
       "B8CBA505B5BFC8AC2449609C2873445F7D38DB8C9E345A7CFD800A999BE84457"},
  };
  const Bytes zeros(1 << 20, 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto h = row.make();
    ASSERT_NE(h, nullptr);
    h->Init();
    for (int i = 0; i < 512; ++i) h->Update(zeros.data(), zeros.size());
    h->Update(zeros.data(), 64);
    Bytes d(static_cast<std::size_t>(h->HashSize() / 8));
    h->Final(d.data());
    EXPECT_EQ(ToHex(d), row.digest);
  }
}

}  // namespace
}  // namespace quelda::test
