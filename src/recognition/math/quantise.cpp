#include "recognition/math/quantise.hpp"

#include "recognition/math/tasks.hpp"

#include <algorithm>
#include <cmath>

namespace tovik::recognition::math {

void quantiseRows(const float *x, std::size_t n, std::size_t columns, std::int8_t *q, float *scale) {
  // Adding and taking away 1.5 · 2^23 rounds half to even (the default rounding mode)
  // without a library call, so the loop stays vectorisable.
  constexpr float kRoundingMagic = 12582912.0f;
  // A decoder step's few rows are not worth waking the other cores for.
  constexpr std::size_t kParallelValues = std::size_t{1} << 16U;
  runTasks(n, n * columns >= kParallelValues, [&](std::size_t i) {
    const float *row = x + i * columns;
    float amax = 0.0f;
#pragma omp simd reduction(max : amax)
    for (std::size_t c = 0; c < columns; ++c) {
      const float a = std::fabs(row[c]);
      amax = a > amax ? a : amax;
    }
    const float rowScale = amax > 0.0f ? 127.0f / amax : 1.0f;
    scale[i] = rowScale;
    std::int8_t *out = q + i * columns;
#pragma omp simd
    for (std::size_t c = 0; c < columns; ++c) {
      const float rounded = (row[c] * rowScale + kRoundingMagic) - kRoundingMagic;
      out[c] = static_cast<std::int8_t>(static_cast<int>(std::clamp(rounded, -127.0f, 127.0f)));
    }
  });
}

} // namespace tovik::recognition::math
