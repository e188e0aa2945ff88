// The CPU paths: every path the machine runs gives the bytes of the portable
// one, for every cipher, key length and buffer shape the modes see, and for
// the hashes. (The whole crypto suite also runs once per path; see
// tests/CMakeLists.txt.)
#include <gtest/gtest.h>

#include "crypto/Cpu.h"
#include "crypto/Registry.h"
#include "tests/crypto/KnownAnswer.h"

namespace quelda::test {
namespace {

using crypto::TCpuPath;

// Restores the limit in force when it was made.
class PathLimit {
 public:
  explicit PathLimit(TCpuPath limit) { crypto::SetCpuPathLimit(limit); }
  ~PathLimit() { crypto::SetCpuPathLimit(fSaved); }
  PathLimit(const PathLimit&) = delete;
  PathLimit& operator=(const PathLimit&) = delete;

 private:
  TCpuPath fSaved = crypto::CpuPath();
};

Bytes Pattern(std::size_t n, unsigned seed) { return PatternBytes(n, seed); }

// Everything a keyed cipher writes for one message: CBC out of place, in
// place and in two calls split at a block boundary (both directions), a
// default-IV start, and 8-bit CFB.
Bytes Transcript(std::string_view cipher, const Bytes& key, const Bytes& msg) {
  auto c = crypto::MakeCipher(cipher);
  const std::size_t B = static_cast<std::size_t>(c->BlockSize() / 8);
  const std::size_t n = msg.size(), split = 5 * B;
  Bytes all;
  auto keep = [&](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };

  c->Init(key.data(), static_cast<int>(8 * key.size()), nullptr);
  Bytes ct(n), back(n);
  c->EncryptCBC(msg.data(), ct.data(), n);
  c->Reset();
  c->DecryptCBC(ct.data(), back.data(), n);
  EXPECT_EQ(back, msg);
  keep(ct);

  Bytes inplace = msg;
  c->Reset();
  c->EncryptCBC(inplace.data(), inplace.data(), split);
  c->EncryptCBC(inplace.data() + split, inplace.data() + split, n - split);
  EXPECT_EQ(inplace, ct);
  c->Reset();
  c->DecryptCBC(inplace.data(), inplace.data(), split);
  c->DecryptCBC(inplace.data() + split, inplace.data() + split, n - split);
  EXPECT_EQ(inplace, msg);

  // A given IV, and a ciphertext that was never a plaintext's.
  c->Init(key.data(), static_cast<int>(8 * key.size()), msg.data());
  c->DecryptCBC(msg.data(), back.data(), n);
  keep(back);
  Bytes cfb(std::min<std::size_t>(n, 40));
  c->Reset();
  c->EncryptCFB(msg.data(), cfb.data(), cfb.size());
  keep(cfb);
  return all;
}

TEST(CpuPaths, EveryCipherWritesThePortableBytesOnEveryPath) {
  const auto paths = crypto::AvailableCpuPaths();
  for (const auto& e : crypto::Ciphers()) {
    const int maxBytes = e.make()->MaxKeySize() / 8;
    const std::size_t B = static_cast<std::size_t>(e.make()->BlockSize() / 8);
    // 93 blocks and a partial one: two batches of 32, one of 16, and a tail
    // of 13 to cross every smaller lane count.
    const Bytes msg = Pattern(93 * B + 3, 1);
    for (int keyBytes = 1; keyBytes <= maxBytes; ++keyBytes) {
      SCOPED_TRACE(std::string(e.name) + " with a " + std::to_string(keyBytes) + "-byte key");
      const Bytes key = Pattern(static_cast<std::size_t>(keyBytes), static_cast<std::uint8_t>(keyBytes));
      Bytes portable;
      {
        PathLimit limit(TCpuPath::Portable);
        portable = Transcript(e.name, key, msg);
      }
      for (TCpuPath path : paths.subspan(1)) {
        PathLimit limit(path);
        EXPECT_EQ(ToHex(Transcript(e.name, key, msg)), ToHex(portable)) << crypto::CpuPathName(path);
      }
    }
  }
}

TEST(CpuPaths, EveryHashGivesThePortableDigestOnEveryPath) {
  const Bytes msg = Pattern(4096 + 131, 7);
  for (const auto& e : crypto::Hashes()) {
    for (std::size_t size : {0u, 55u, 64u, 119u, 1000u, 4227u}) {
      const Bytes part(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(size));
      Bytes portable;
      {
        PathLimit limit(TCpuPath::Portable);
        portable = Digest(*e.make(), part);
      }
      for (TCpuPath path : crypto::AvailableCpuPaths().subspan(1)) {
        PathLimit limit(path);
        EXPECT_EQ(ToHex(Digest(*e.make(), part)), ToHex(portable))
            << e.name << ", " << size << " bytes, " << crypto::CpuPathName(path);
      }
    }
  }
}

TEST(CpuPaths, TheLimitCapsThePathAndKeyedObjectsKeepTheirs) {
  EXPECT_EQ(crypto::AvailableCpuPaths().front(), TCpuPath::Portable);
  EXPECT_EQ(crypto::AvailableCpuPaths().back(), crypto::BestCpuPath());
  for (TCpuPath path : crypto::AvailableCpuPaths()) {
    EXPECT_EQ(crypto::ParseCpuPath(crypto::CpuPathName(path)), path);
    PathLimit limit(path);
    EXPECT_EQ(crypto::CpuPath(), path);
  }
  EXPECT_EQ(crypto::ParseCpuPath("fastest"), std::nullopt);
  {
    PathLimit limit(TCpuPath::Avx512);
    crypto::SetForcePortable(true);
    EXPECT_EQ(crypto::CpuPath(), TCpuPath::Portable);
    EXPECT_FALSE(crypto::UseAesNi());
    EXPECT_FALSE(crypto::UseShaNi());
    crypto::SetForcePortable(false);
    EXPECT_EQ(crypto::CpuPath(), crypto::BestCpuPath());
  }
  // A digest started on one path finishes with the same value after the
  // limit moves.
  const Bytes msg = Pattern(300, 3);
  auto h = crypto::MakeHash("SHA1");
  const Bytes expected = Digest(*h, msg);
  h->Init();
  h->Update(msg.data(), 100);
  {
    PathLimit limit(crypto::CpuPath() == TCpuPath::Portable ? crypto::BestCpuPath() : TCpuPath::Portable);
    h->Update(msg.data() + 100, 200);
  }
  Bytes d(20);
  h->Final(d.data());
  EXPECT_EQ(d, expected);
}

}  // namespace
}  // namespace quelda::test
