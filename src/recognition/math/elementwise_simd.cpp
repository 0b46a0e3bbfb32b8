#include "recognition/math/elementwise.hpp"

#include "recognition/math/simd_level.hpp"
#include "recognition/math/tasks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// The element-wise steps for the build without oneDNN: branch-free loops the compiler
// vectorises, compiled once per instruction set (target attributes on thin wrappers that
// inline the same loop) and chosen at run time.
namespace tovik::recognition::math {

namespace {

// e^x for float: x = n·ln2 + r with |r| ≤ ln2/2, e^r by a degree-6 polynomial, 2^n put
// straight into the exponent bits. Relative error below 2e-7; −∞ and anything below
// the smallest normal's logarithm give 0.
// ref: http://www.netlib.org/cephes/ (expf: range reduction and polynomial)
[[gnu::always_inline]] inline float expApprox(float x) {
  constexpr float kLog2e = 1.44269504088896341f;
  constexpr float kLn2High = 0.693359375f;
  constexpr float kLn2Low = -2.12194440e-4f;
  constexpr float kRoundingMagic = 12582912.0f; // 1.5 · 2^23: adding it rounds to an integer
  const float low = x < -87.0f ? -87.0f : x;
  const float clamped = low > 88.0f ? 88.0f : low;
  const float n = (clamped * kLog2e + kRoundingMagic) - kRoundingMagic;
  const float r = (clamped - n * kLn2High) - n * kLn2Low;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const float er = (p * r) * r + r + 1.0f;
  const auto exponent = static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23U;
  const float value = er * std::bit_cast<float>(exponent);
  return value * static_cast<float>(x >= -87.0f);
}

// erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7), as oneDNN's GELU.
// ref: https://personal.math.ubc.ca/~cbm/aands/page_299.htm (formula 7.1.26)
[[gnu::always_inline]] inline float erfApprox(float x) {
  const float a = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  float p = 1.061405429f;
  p = p * t - 1.453152027f;
  p = p * t + 1.421413741f;
  p = p * t - 0.284496736f;
  p = p * t + 0.254829592f;
  const float magnitude = 1.0f - p * t * expApprox(-a * a);
  return std::copysign(magnitude, x);
}

[[gnu::always_inline]] inline void geluLoop(float *x, std::size_t n) {
  constexpr float kInverseSqrt2 = 0.70710678118654752f;
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 0.5f * x[i] * (1.0f + erfApprox(x[i] * kInverseSqrt2));
  }
}

// x[i] = e^(x[i] − shift); returns their sum.
[[gnu::always_inline]] inline float expLoop(float *x, std::size_t n, float shift) {
  float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = expApprox(x[i] - shift);
    sum += x[i];
  }
  return sum;
}

[[gnu::always_inline]] inline float maxLoop(const float *x, std::size_t n) {
  float top = x[0];
#pragma omp simd reduction(max : top)
  for (std::size_t i = 0; i < n; ++i) {
    top = x[i] > top ? x[i] : top;
  }
  return top;
}

[[gnu::always_inline]] inline void softmaxLoop(float *x, std::size_t rows, std::size_t columns) {
  for (std::size_t r = 0; r < rows; ++r) {
    float *row = x + r * columns;
    const float sum = expLoop(row, columns, maxLoop(row, columns));
    const float inverse = 1.0f / sum;
#pragma omp simd
    for (std::size_t j = 0; j < columns; ++j) {
      row[j] *= inverse;
    }
  }
}

// One copy of each loop per instruction set.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void geluAvx512(float *x, std::size_t n) {
  geluLoop(x, n);
}
__attribute__((target("avx2,fma"))) void geluAvx2(float *x, std::size_t n) {
  geluLoop(x, n);
}
void geluSse2(float *x, std::size_t n) {
  geluLoop(x, n);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) void softmaxAvx512(float *x, std::size_t rows,
                                                                        std::size_t columns) {
  softmaxLoop(x, rows, columns);
}
__attribute__((target("avx2,fma"))) void softmaxAvx2(float *x, std::size_t rows, std::size_t columns) {
  softmaxLoop(x, rows, columns);
}
void softmaxSse2(float *x, std::size_t rows, std::size_t columns) {
  softmaxLoop(x, rows, columns);
}

void gelu(float *x, std::size_t n) {
  const SimdLevel level = activeSimdLevel();
  if (level >= SimdLevel::avx512) {
    geluAvx512(x, n);
  } else if (level >= SimdLevel::avx2) {
    geluAvx2(x, n);
  } else {
    geluSse2(x, n);
  }
}

void softmax(float *x, std::size_t rows, std::size_t columns) {
  const SimdLevel level = activeSimdLevel();
  if (level >= SimdLevel::avx512) {
    softmaxAvx512(x, rows, columns);
  } else if (level >= SimdLevel::avx2) {
    softmaxAvx2(x, rows, columns);
  } else {
    softmaxSse2(x, rows, columns);
  }
}

// Elements cost far more than a multiply-add: only large arrays wake the other threads.
constexpr std::size_t kParallelElements = std::size_t{1} << 18U;
constexpr std::size_t kChunk = std::size_t{1} << 14U;

} // namespace

void geluInPlace(float *x, std::size_t n) {
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  runTasks(chunks, n >= kParallelElements,
           [&](std::size_t c) { gelu(x + c * kChunk, std::min(kChunk, n - c * kChunk)); });
}

void softmaxRowsInPlace(float *x, std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0) {
    return;
  }
  const std::size_t rowsPerTask = std::max<std::size_t>(1, kChunk / columns);
  const std::size_t tasks = (rows + rowsPerTask - 1) / rowsPerTask;
  runTasks(tasks, rows * columns >= kParallelElements, [&](std::size_t t) {
    const std::size_t first = t * rowsPerTask;
    softmax(x + first * columns, std::min(rowsPerTask, rows - first), columns);
  });
}

void logSoftmaxInPlace(float *x, std::size_t n) {
  if (n == 0) {
    return;
  }
  // Once per decoded token over the vocabulary: the exponentials are summed in double, as
  // a scalar loop, and ruled-out (−∞) entries stay −∞.
  const float top = *std::max_element(x, x + n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += static_cast<double>(std::exp(x[i] - top));
  }
  const float logSum = static_cast<float>(std::log(sum)) + top;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] -= logSum;
  }
}

} // namespace tovik::recognition::math
