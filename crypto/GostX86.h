// GOST 28147-89 on AVX-512 VBMI: the eight 4-bit S-boxes of a round as two
// 64-byte byte permutes (vpermb), with no table in memory on the way.
// CBC encryption keeps its one block in vector registers, where a round is
// shorter than through four 1 KiB tables; decryption runs sixteen blocks to
// a register, one 32-bit lane per block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelda::crypto::gostx86 {

constexpr std::size_t kLanes = 16;

// The S-boxes for the permutes: entry 16j + v of `low` is the box of the
// low nibble of byte j at v; of `high`, the box of the high nibble at v,
// shifted into the high nibble.
struct PermuteTables {
  alignas(64) std::uint8_t low[64];
  alignas(64) std::uint8_t high[64];
};

// k: the key words K0..K7. Little-endian block halves, as the portable code.
void EncryptCbcVbmi(const PermuteTables& t, const std::uint32_t* k, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t n, std::uint8_t* chain) noexcept;
// groups * 16 blocks; in and out may be the same buffer.
void DecryptVbmi(const PermuteTables& t, const std::uint32_t* k, const std::uint8_t* in,
                 std::uint8_t* out, std::size_t groups) noexcept;

}  // namespace quelda::crypto::gostx86
