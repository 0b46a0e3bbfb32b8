#include "recognition/math/simd_level.hpp"

#include <algorithm>
#include <atomic>

namespace tovik::recognition::math {

namespace {

bool hasAvxVnni() {
  __builtin_cpu_init();
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                          __builtin_cpu_supports("avxvnni");
  return has;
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
  if (avx2 && __builtin_cpu_supports("avxvnni")) {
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
  static const SimdLevel level = detect();
  return level;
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
