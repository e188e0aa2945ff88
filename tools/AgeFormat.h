// Internal to the age files: the format's constants, the texts its
// refusals and failures carry, and the small pieces its parts share.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tools/Errors.h"
#include "tools/Outcome.h"

namespace quelda::tools::age {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kIntro = "age-encryption.org/v1";
inline constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";

inline constexpr std::size_t kFileKeyBytes = 16;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kTagBytes = crypto_aead_chacha20poly1305_ietf_ABYTES;
inline constexpr std::size_t kWrappedKeyBytes = kFileKeyBytes + kTagBytes;
inline constexpr std::size_t kMacBytes = crypto_auth_hmacsha256_BYTES;
inline constexpr std::size_t kNonceBytes = 16;
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kColumns = 64;  // of stanza bodies and of armor

inline constexpr std::size_t kChunk = 64 * 1024;                 // plaintext per chunk
inline constexpr std::size_t kSealedChunk = kChunk + kTagBytes;  // the same sealed
inline constexpr std::size_t kBatch = 32;  // chunks sealed or opened at a time, on two threads

// ---- texts ------------------------------------------------------------------

inline constexpr std::string_view kEmptyPassphrase = "age 格式不接受空的密码短语";
inline constexpr std::string_view kBadWorkFactor = "工作因子须在 10 到 22 之间";
inline constexpr std::string_view kBadHeader = "age 文件头格式错误";
inline constexpr std::string_view kLongHeader = "age 文件头过长";
inline constexpr std::string_view kNotPassphrase = "该 age 文件不是仅以密码短语加密的";
inline constexpr std::string_view kWorkTooHigh = "age 文件的工作因子过大（超过 22）";
inline constexpr std::string_view kBadHeaderMac = "age 文件头已被改动";
inline constexpr std::string_view kBadArmor = "age 文件的 ASCII 封装格式错误";
inline constexpr std::string_view kCut = "age 文件不完整，已被截断";
inline constexpr std::string_view kBadChunk = "age 文件内容已损坏或被改动";
inline constexpr std::string_view kTrailing = "age 文件末尾有多余的数据";
inline constexpr std::string_view kDecrypted = "age 文件已被解密";

// A refusal or failure of the format, with the outcome it becomes.
struct AgeError {
  Status status;
  std::string_view text;
};

[[noreturn]] inline void Refuse(std::string_view text) { throw AgeError{Status::kRefused, text}; }
[[noreturn]] inline void Damaged(std::string_view text) { throw AgeError{Status::kFailed, text}; }

inline void InitSodium() {
  if (sodium_init() < 0) throw Error("无法初始化 libsodium");
}

// Bytes wiped when they go.
template <std::size_t N>
struct Secret {
  std::array<std::uint8_t, N> bytes{};
  ~Secret() { sodium_memzero(bytes.data(), N); }
  std::uint8_t* data() noexcept { return bytes.data(); }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
  std::span<const std::uint8_t> span() const noexcept { return bytes; }
};

inline std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace quelda::tools::age
