// Rijndael on x86 AES instructions. Round keys are the portable core's rows:
// row r at byte offset 32 * r holds round key r in its first 16 bytes, for
// the encryption schedule and for the equivalent inverse cipher alike, so
// both paths give the same bytes for every key the portable one accepts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelda::crypto::aesx86 {

using Rows = const std::uint32_t (*)[8];

void EncryptBlock(Rows ek, int rounds, const std::uint8_t* in, std::uint8_t* out) noexcept;
void DecryptBlock(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out) noexcept;

// n whole blocks of CBC; chain is read and updated; in == out allowed.
void EncryptCbc(Rows ek, int rounds, const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                std::uint8_t* chain) noexcept;
// AES-NI with 8 blocks in flight.
void DecryptCbc(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                std::uint8_t* chain) noexcept;
// VAES: 16 blocks in flight on ymm registers, 32 on zmm registers; the
// remainder of fewer blocks goes through DecryptCbc.
void DecryptCbcVaes256(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t n, std::uint8_t* chain) noexcept;
void DecryptCbcVaes512(Rows dk, int rounds, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t n, std::uint8_t* chain) noexcept;

}  // namespace quelda::crypto::aesx86
