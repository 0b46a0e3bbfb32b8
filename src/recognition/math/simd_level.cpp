#include "recognition/math/simd_level.hpp"

#include <cpuid.h>

#include <algorithm>
#include <atomic>

namespace tovik::recognition::math {

namespace {

// AVX-VNNI: CPUID leaf 7, sub-leaf 1, EAX bit 4 (ref: Intel SDM vol. 2A, CPUID). Read
// directly, as not every compiler's CPU model knows the name; it uses the AVX registers,
// whose saving by the operating system the AVX2 check below has confirmed.
bool cpuHasAvxVnni() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 && (eax & (1U << 4U)) != 0;
}

bool hasAvxVnni() {
  __builtin_cpu_init();
  static const bool kHas = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuHasAvxVnni();
  return kHas;
}

SimdLevel detect() {
  // GCC's CPU model also checks that the operating system saves the AVX and AVX-512
  // registers (XGETBV), so a feature bit alone never selects a path that would fault.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl");
  if (avx512 && __builtin_cpu_supports("avx512vnni")) {
    return SimdLevel::avx512Vnni;
  }
  if (avx512) {
    return SimdLevel::avx512;
  }
  if (hasAvxVnni()) {
    return SimdLevel::avxVnni;
  }
  return avx2 ? SimdLevel::avx2 : SimdLevel::sse2;
}

std::atomic<SimdLevel> &ceiling() {
  static std::atomic<SimdLevel> level{SimdLevel::avx512Vnni};
  return level;
}

} // namespace

const char *simdLevelName(SimdLevel level) {
  switch (level) {
  case SimdLevel::sse2:
    return "sse2";
  case SimdLevel::avx2:
    return "avx2";
  case SimdLevel::avxVnni:
    return "avx-vnni";
  case SimdLevel::avx512:
    return "avx512";
  case SimdLevel::avx512Vnni:
    return "avx512-vnni";
  }
  return "unknown";
}

SimdLevel detectedSimdLevel() {
  static const SimdLevel kLevel = detect();
  return kLevel;
}

bool simdLevelAvailable(SimdLevel level) {
  return level <= detectedSimdLevel() && (level != SimdLevel::avxVnni || hasAvxVnni());
}

SimdLevel activeSimdLevel() {
  const SimdLevel level = std::min(detectedSimdLevel(), ceiling().load());
  return simdLevelAvailable(level) ? level : SimdLevel::avx2;
}

void capSimdLevel(SimdLevel level) {
  ceiling().store(level);
}

} // namespace tovik::recognition::math
