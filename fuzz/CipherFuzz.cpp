// Decryption of arbitrary bytes with every registered cipher: never a crash
// or an out-of-bounds access, and CBC and CFB stay exact inverses on any
// ciphertext, whole blocks or with a partial last block.
//
// Input: byte 0 picks the cipher, byte 1 the key length, byte 2 whether an
// IV follows the key; then the key, the IV, and the message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/Registry.h"
#include "fuzz/FuzzCheck.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;

  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Exactly n bytes (zeros past the end), in a buffer of that size, so the
  // sanitizer sees a read past it.
  Bytes Take(std::size_t n) {
    Bytes b(n, 0);
    const std::size_t have = n < size ? n : size;
    if (have != 0) std::memcpy(b.data(), data, have);
    data += have;
    size -= have;
    return b;
  }
};

// CBC decryption of `ct` followed by encryption gives `ct` back, in place
// and out of place alike.
void CheckCbc(quelda::crypto::TBlockCipher& c, const Bytes& ct) {
  Bytes plain(ct.size()), again(ct.size());
  c.Reset();
  c.DecryptCBC(ct.data(), plain.data(), ct.size());
  c.Reset();
  c.EncryptCBC(plain.data(), again.data(), plain.size());
  FUZZ_CHECK(again == ct);

  Bytes inplace = ct;
  c.Reset();
  c.DecryptCBC(inplace.data(), inplace.data(), inplace.size());
  FUZZ_CHECK(inplace == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto ciphers = quelda::crypto::Ciphers();
  Reader in{data, size};
  const auto& entry = ciphers[in.Byte() % ciphers.size()];
  std::unique_ptr<quelda::crypto::TBlockCipher> c = entry.make();
  const std::size_t maxKey = static_cast<std::size_t>(c->MaxKeySize() / 8);
  const std::size_t B = static_cast<std::size_t>(c->BlockSize() / 8);
  const std::size_t keyBytes = 1 + in.Byte() % maxKey;
  const bool withIv = (in.Byte() & 1) != 0;
  const Bytes key = in.Take(keyBytes);
  const Bytes iv = withIv ? in.Take(B) : Bytes();
  const Bytes msg = in.Take(in.size);

  c->Init(key.data(), static_cast<int>(8 * keyBytes), withIv ? iv.data() : nullptr);
  CheckCbc(*c, msg);  // as given: may end in a partial block
  CheckCbc(*c, Bytes(msg.begin(), msg.begin() + (msg.size() / B) * B));  // whole blocks only

  Bytes plain(msg.size()), again(msg.size());
  c->Reset();
  c->DecryptCFB(msg.data(), plain.data(), msg.size());
  c->Reset();
  c->EncryptCFB(plain.data(), again.data(), plain.size());
  FUZZ_CHECK(again == msg);

  if (msg.size() >= B) {
    Bytes block(B), back(B);
    c->DecryptECB(msg.data(), block.data());
    c->EncryptECB(block.data(), back.data());
    FUZZ_CHECK(std::memcmp(back.data(), msg.data(), B) == 0);
  }
  c->Burn();
  FUZZ_CHECK(!c->Initialized());
  return 0;
}
