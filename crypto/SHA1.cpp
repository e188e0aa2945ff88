#include "crypto/SHA1.h"

namespace quelda::crypto {

void Sha1Core::Start() noexcept {
  fH[0] = 0x67452301u;
  fH[1] = 0xEFCDAB89u;
  fH[2] = 0x98BADCFEu;
  fH[3] = 0x10325476u;
  fH[4] = 0xC3D2E1F0u;
}

void Sha1Core::Wipe() noexcept { SecureFill(fH, 0, sizeof fH); }

void Sha1Core::Compress(const std::uint8_t* blocks, std::size_t n) noexcept {
  std::uint32_t w[80];
  for (; n != 0; --n, blocks += kBlockBytes) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(blocks + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = RotL32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = fH[0], b = fH[1], c = fH[2], d = fH[3], e = fH[4];
    auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
      const std::uint32_t tmp = RotL32(a, 5) + f + e + wt + k;
      e = d;
      d = c;
      c = RotL32(b, 30);
      b = a;
      a = tmp;
    };
    for (int t = 0; t < 20; ++t) step((b & c) | (~b & d), 0x5A827999u, w[t]);
    for (int t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1u, w[t]);
    for (int t = 40; t < 60; ++t) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[t]);
    for (int t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6u, w[t]);

    fH[0] += a;
    fH[1] += b;
    fH[2] += c;
    fH[3] += d;
    fH[4] += e;
  }
  SecureFill(w, 0, sizeof w);
}

void Sha1Core::Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int,
                      std::uint8_t* digest) noexcept {
  buffer[count] = 0x80;
  if (count >= 56) {
    Compress(buffer, 1);
    SecureFill(buffer, 0, kBlockBytes);
  }
  StoreBE32(buffer + 56, static_cast<std::uint32_t>(bits >> 32));
  StoreBE32(buffer + 60, static_cast<std::uint32_t>(bits));
  Compress(buffer, 1);
  for (int i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, fH[i]);
}

}  // namespace quelda::crypto
