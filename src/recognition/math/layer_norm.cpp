#include "recognition/math/layer_norm.hpp"

#include "recognition/math/tasks.hpp"

#include <cmath>

namespace tovik::recognition::math {

namespace {
// A row of the encoder is a few microseconds of work: threads only pay for many rows.
constexpr std::size_t kParallelRows = 64;
} // namespace

void layerNorm(const float *x, std::size_t rows, std::size_t width, const float *gamma, const float *beta,
               float epsilon, float *y) {
  if (width == 0) {
    return;
  }
  const float inverseWidth = 1.0f / static_cast<float>(width);
  runTasks(rows, rows >= kParallelRows, [&](std::size_t r) {
    const float *in = x + r * width;
    float *out = y + r * width;
    // Two passes (mean, then squared distances) keep float sums accurate; the simd
    // reductions let them run on vector registers.
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (std::size_t i = 0; i < width; ++i) {
      sum += in[i];
    }
    const float mean = sum * inverseWidth;
    float squares = 0.0f;
#pragma omp simd reduction(+ : squares)
    for (std::size_t i = 0; i < width; ++i) {
      const float d = in[i] - mean;
      squares += d * d;
    }
    const float inverse = 1.0f / std::sqrt(squares * inverseWidth + epsilon);
#pragma omp simd
    for (std::size_t i = 0; i < width; ++i) {
      out[i] = (in[i] - mean) * inverse * gamma[i] + beta[i];
    }
  });
}

} // namespace tovik::recognition::math
