// Runs the one-block and hash known-answer files against registered classes.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "crypto/Registry.h"
#include "tests/crypto/Vectors.h"

namespace quelda::test {

// Optional rewrite of a case's block bytes before use (MISTY1's halves).
using BlockMap = std::function<Bytes(const Bytes&)>;

// Every one-block case of `file` encrypts to its ciphertext and decrypts
// back, out of place and in place. Cases with "iterations" are skipped.
// Returns the number of cases checked.
inline int CheckBlockVectors(std::string_view cipher, const std::string& file, const BlockMap& map = {}) {
  auto c = crypto::MakeCipher(cipher);
  EXPECT_NE(c, nullptr) << cipher;
  if (!c) return 0;
  int checked = 0;
  for (const VectorCase& v : ReadVectors(file)) {
    if (v.Has("iterations")) continue;
    const Bytes key = FromHex(v.Get("key"));
    Bytes pt = FromHex(v.Get("plaintext"));
    Bytes ct = FromHex(v.Get("ciphertext"));
    if (map) {
      pt = map(pt);
      ct = map(ct);
    }
    SCOPED_TRACE(file + " case at line " + std::to_string(v.line));
    c->Init(key.data(), static_cast<int>(key.size() * 8), nullptr);
    Bytes out(pt.size());
    c->EncryptECB(pt.data(), out.data());
    EXPECT_EQ(ToHex(out), ToHex(ct));
    c->DecryptECB(ct.data(), out.data());
    EXPECT_EQ(ToHex(out), ToHex(pt));
    Bytes inplace = pt;
    c->EncryptECB(inplace.data(), inplace.data());
    EXPECT_EQ(ToHex(inplace), ToHex(ct));
    ++checked;
  }
  return checked;
}

inline Bytes EncryptBlock(crypto::TBlockCipher& c, const Bytes& block) {
  Bytes out(block.size());
  c.EncryptECB(block.data(), out.data());
  return out;
}

// The message of the ECryptoError f throws, or "<no exception>".
inline std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const crypto::ECryptoError& e) {
    return e.what();
  }
  return "<no exception>";
}

inline Bytes Digest(crypto::THash& h, const Bytes& message) {
  h.Init();
  h.Update(message.data(), message.size());
  Bytes d(static_cast<std::size_t>(h.HashSize() / 8));
  h.Final(d.data());
  return d;
}

// Every case of `file` gives its digest, fed at once and in 8192-byte pieces.
inline int CheckHashVectors(crypto::THash& h, const std::string& file) {
  int checked = 0;
  for (const VectorCase& v : ReadVectors(file)) {
    SCOPED_TRACE(file + " case at line " + std::to_string(v.line));
    const Bytes msg = HashMessage(v);
    EXPECT_EQ(ToHex(Digest(h, msg)), v.Get("digest"));
    h.Init();
    for (std::size_t at = 0; at < msg.size(); at += 8192)
      h.Update(msg.data() + at, std::min<std::size_t>(8192, msg.size() - at));
    Bytes d(static_cast<std::size_t>(h.HashSize() / 8));
    h.Final(d.data());
    EXPECT_EQ(ToHex(d), v.Get("digest"));
    ++checked;
  }
  return checked;
}

inline int CheckHashVectors(std::string_view hash, const std::string& file) {
  auto h = crypto::MakeHash(hash);
  EXPECT_NE(h, nullptr) << hash;
  return h ? CheckHashVectors(*h, file) : 0;
}

}  // namespace quelda::test
