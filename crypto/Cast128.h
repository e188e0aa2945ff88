// CAST-128 (RFC 2144): 64-bit block, keys of 8 to 128 bits.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

namespace cast128 {
// S1..S8 of RFC 2144 Appendix A; S1..S4 drive the rounds, S5..S8 the key schedule.
extern const std::uint32_t kS[8][256];
}  // namespace cast128

class Cast128Core {
 public:
  static constexpr const char* kAlgorithm = "Cast128";
  static constexpr std::size_t kBlockBytes = 8;
  static constexpr int kMaxKeyBits = 128;

  // Keys shorter than 16 bytes are zero-padded; up to 10 bytes run 12 rounds.
  void SetKey(const std::uint8_t* key, std::size_t bytes) noexcept;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  // n blocks of CBC from the chaining block, which it updates.
  void EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t* chain) const noexcept;
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  // Subkeys to 0xFF; the round count stays as it is.
  void Wipe() noexcept;
  // Several blocks interleaved, for CBC decryption.
  static constexpr std::size_t kBatchBlocks = 32;
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;

 private:
  void EncryptWords(std::uint32_t& w0, std::uint32_t& w1) const noexcept;
  template <std::size_t N>
  void DecryptLanes(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  std::uint32_t fKm[16];  // masking subkeys
  std::uint32_t fKr[16];  // rotation subkeys, low 5 bits only
  int fRounds = 0;
};

class TCast128 final : public TBlockCipherT<Cast128Core> {};

}  // namespace quelda::crypto
