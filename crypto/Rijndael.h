// Rijndael with a 128-bit block: AES (FIPS 197) for 128-, 192- and 256-bit
// keys. Any other accepted key length (8 to 256 bits in steps of 8) is padded
// with zero bytes to the next of 16, 24 or 32 bytes and used as that AES key.
#pragma once

#include "crypto/CryptoBase.h"

namespace quelda::crypto {

class RijndaelCore {
 public:
  static constexpr const char* kAlgorithm = "Rijndael";
  static constexpr std::size_t kBlockBytes = 16;
  static constexpr int kMaxKeyBits = 256;

  // bytes is 1 to 32; exactly that many bytes of key are read.
  void SetKey(const std::uint8_t* key, std::size_t bytes) noexcept;
  void Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void Wipe() noexcept;
  // Whole-block CBC, on the AES instructions where the key took them.
  void EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                  std::uint8_t* chain) const noexcept;
  void DecryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                  std::uint8_t* chain) const noexcept;

  int Rounds() const noexcept { return fRounds; }  // 10, 12 or 14 keyed; 0 wiped

 private:
  static constexpr int kRows = 15;

  // The code a key runs on, chosen by SetKey from the CPU path in force.
  enum class TEngine : std::uint8_t { Portable, AesNi, Vaes256, Vaes512 };

  void EncryptPortable(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void DecryptPortable(const std::uint8_t* in, std::uint8_t* out) const noexcept;

  std::int32_t fRounds = 0;
  TEngine fEngine = TEngine::Portable;
  // Row r holds round key r in words 0..3, one little-endian column word
  // each; words 4..7 of every row are never used.
  alignas(64) std::uint32_t fEK[kRows][8];
  // The round keys of the equivalent inverse cipher: InvMixColumns applied
  // to rows 1..Nr-1 of fEK.
  alignas(64) std::uint32_t fDK[kRows][8];
};

class TRijndael final : public TBlockCipherT<RijndaelCore> {};

}  // namespace quelda::crypto
