/*
 * Reads the processor's features once and picks the widest instruction path they allow. That best
 * path is capped by a limit, taken from QUELDA_CPU at first use and changed later through
 * SetCpuPathLimit or SetForcePortable. CpuPath is the lesser of the two, and each Use query
 * combines a feature bit with that current path. The path values are compared as ordered levels,
 * Portable lowest and Avx512 highest.
 */
#include "crypto/Cpu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quelda::crypto {
namespace {

// The flags form a chain: aes and sha need sse, avx2 needs sse, vaes and avx512 need avx2, and
// vbmi needs avx512.
struct Features {
  bool sse = false;  // SSSE3 and SSE4.1
  bool aes = false;
  bool sha = false;
  bool avx2 = false;
  bool vaes = false;
  bool avx512 = false;  // F, BW and VL
  bool vbmi = false;    // AVX-512 VBMI
};

Features Detect() noexcept {
  Features f;
#if defined(__x86_64__) || defined(__i386__)
  // On other architectures every flag stays false, so Best returns Portable.
  __builtin_cpu_init();
  f.sse = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  f.aes = f.sse && __builtin_cpu_supports("aes");
  // SHA, VAES and VBMI are read from CPUID leaf 7 directly: not every compiler's
  // __builtin_cpu_supports knows them. They need only what the SSE, AVX2
  // and AVX-512 checks already ask of the operating system.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool leaf7 = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0;
  // The code reads leaf 7 EBX bit 29 for SHA, ECX bit 9 for VAES and ECX bit 1 for VBMI.
  f.sha = f.sse && leaf7 && (ebx & (1u << 29)) != 0;
  f.avx2 = f.sse && __builtin_cpu_supports("avx2");
  f.vaes = f.avx2 && leaf7 && (ecx & (1u << 9)) != 0;
  f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
  f.vbmi = f.avx512 && leaf7 && (ecx & (1u << 1)) != 0;
#endif
  return f;
}

const Features& Cpu() noexcept {
  // A function-local static, so detection runs once even with concurrent first calls.
  static const Features f = Detect();
  return f;
}

TCpuPath Best() noexcept {
  const Features& f = Cpu();
  if (f.avx512) return TCpuPath::Avx512;
  if (f.avx2) return TCpuPath::Avx2;
  if (f.sse) return TCpuPath::Sse;
  return TCpuPath::Portable;
}

// The limit the environment sets, read once: QUELDA_CPU=<level name>.
TCpuPath LimitFromEnvironment() noexcept {
  // A missing or unknown name leaves the limit at Avx512, which caps nothing.
  if (const char* c = std::getenv("QUELDA_CPU"); c != nullptr)
    if (auto path = ParseCpuPath(c)) return *path;
  return TCpuPath::Avx512;
}

std::atomic<TCpuPath>& Limit() noexcept {
  static std::atomic<TCpuPath> limit{LimitFromEnvironment()};
  return limit;
}

// Both arrays must stay in enum order: CpuPathName indexes kNames by enum value, and
// AvailableCpuPaths takes a prefix of kAll.
constexpr std::array<std::string_view, 4> kNames = {"portable", "sse", "avx2", "avx512"};
constexpr std::array<TCpuPath, 4> kAll = {TCpuPath::Portable, TCpuPath::Sse, TCpuPath::Avx2,
                                          TCpuPath::Avx512};

bool AtLeast(TCpuPath level) noexcept { return CpuPath() >= level; }

}  // namespace

TCpuPath BestCpuPath() noexcept {
  static const TCpuPath best = Best();
  return best;
}

TCpuPath CpuPath() noexcept {
  const TCpuPath limit = Limit().load(std::memory_order_relaxed);
  // With best Avx2 and no limit the result is Avx2; with QUELDA_CPU=sse it is Sse.
  return std::min(limit, BestCpuPath());
}

// The store is relaxed: later CpuPath calls see the new limit, but it orders no other memory.
void SetCpuPathLimit(TCpuPath limit) noexcept { Limit().store(limit, std::memory_order_relaxed); }

void SetForcePortable(bool force) noexcept {
  SetCpuPathLimit(force ? TCpuPath::Portable : TCpuPath::Avx512);
}

std::string_view CpuPathName(TCpuPath path) noexcept { return kNames[static_cast<std::size_t>(path)]; }

std::optional<TCpuPath> ParseCpuPath(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return kAll[i];
  return std::nullopt;
}

std::span<const TCpuPath> AvailableCpuPaths() noexcept {
  // With best path Sse (value 1) this yields the first two entries, portable and sse.
  return std::span<const TCpuPath>(kAll).first(static_cast<std::size_t>(BestCpuPath()) + 1);
}

// A lowered limit hides hardware features: under the sse path, VAES and AVX-512 queries return
// false even when the processor has them.
bool UseAesNi() noexcept { return Cpu().aes && AtLeast(TCpuPath::Sse); }
bool UseShaNi() noexcept { return Cpu().sha && AtLeast(TCpuPath::Sse); }
bool UseAvx2() noexcept { return AtLeast(TCpuPath::Avx2); }
bool UseVaes256() noexcept { return Cpu().aes && Cpu().vaes && AtLeast(TCpuPath::Avx2); }
bool UseAvx512() noexcept { return AtLeast(TCpuPath::Avx512); }
bool UseVaes512() noexcept { return Cpu().aes && Cpu().vaes && AtLeast(TCpuPath::Avx512); }
bool UseAvx512Vbmi() noexcept { return Cpu().vbmi && AtLeast(TCpuPath::Avx512); }

}  // namespace quelda::crypto
