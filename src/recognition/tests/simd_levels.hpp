#pragma once

#include "recognition/math/simd_level.hpp"

#include <vector>

// Runs the engine's own kernels on every instruction set this CPU has: narrower paths by
// capping the level.
namespace tovik::recognition::testing {

inline std::vector<math::SimdLevel> levelsOfThisCpu() {
  using math::SimdLevel;
  std::vector<SimdLevel> levels;
  for (const SimdLevel level :
       {SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avxVnni, SimdLevel::avx512, SimdLevel::avx512Vnni}) {
    if (math::simdLevelAvailable(level)) {
      levels.push_back(level);
    }
  }
  return levels;
}

// Lifts the cap when a test ends, however it ends.
struct CappedSimd {
  explicit CappedSimd(math::SimdLevel level) { math::capSimdLevel(level); }
  CappedSimd(const CappedSimd &) = delete;
  CappedSimd &operator=(const CappedSimd &) = delete;
  ~CappedSimd() { math::capSimdLevel(math::SimdLevel::avx512Vnni); }
};

} // namespace tovik::recognition::testing
