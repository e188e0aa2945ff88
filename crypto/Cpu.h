// Which instruction-set extensions the algorithm code may use. The CPU is
// asked once; a limit set by the QUELDA_CPU environment variable
// (portable, sse, avx2 or avx512), or by SetCpuPathLimit, caps what new keys
// and new digests take.
// An object chooses its path when it is keyed (ciphers) or started (hashes)
// and keeps it until the next Init, whatever the limit does meanwhile.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quelda::crypto {

// Levels, lowest first. Each level also needs the features of its code on
// this CPU: a level whose extension is missing leaves that algorithm on the
// level below.
enum class TCpuPath {
  Portable,  // plain C++ on every CPU
  Sse,       // 128-bit: AES-NI, the SHA extensions, SSSE3/SSE4.1
  Avx2,      // 256-bit: AVX2, VAES on ymm registers
  Avx512,    // 512-bit: AVX-512 F/BW/VL, VAES on zmm registers, VBMI byte permutes
};

// The highest level this CPU runs.
TCpuPath BestCpuPath() noexcept;
// The level in force: the best one, capped by the limit.
TCpuPath CpuPath() noexcept;
// Caps the level for objects keyed or started from now on.
void SetCpuPathLimit(TCpuPath limit) noexcept;
// Shorthand: true caps at Portable, false lifts the cap.
void SetForcePortable(bool force) noexcept;

std::string_view CpuPathName(TCpuPath path) noexcept;  // "portable", "sse", "avx2", "avx512"
std::optional<TCpuPath> ParseCpuPath(std::string_view name) noexcept;
// Every level from Portable up to BestCpuPath().
std::span<const TCpuPath> AvailableCpuPaths() noexcept;

// The features in force (CPU support and the level both allow them).
bool UseAesNi() noexcept;
bool UseVaes256() noexcept;
bool UseVaes512() noexcept;
bool UseShaNi() noexcept;
bool UseAvx2() noexcept;
bool UseAvx512() noexcept;
bool UseAvx512Vbmi() noexcept;

}  // namespace quelda::crypto
