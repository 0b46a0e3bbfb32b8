#include "recognition/math/sgemm_kernels.hpp"

#include <emmintrin.h>

namespace tovik::recognition::math::sgemm_kernels {

namespace {

// SSE2 is part of every x86-64 CPU: no target attribute, no fused multiply-add.
constexpr std::size_t kWidth = 8;

template <std::size_t Rows> void strip(const Strip &s) {
  __m128 acc[Rows][2];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    acc[r][0] = _mm_setzero_ps();
    acc[r][1] = _mm_setzero_ps();
  }
  const float *b = s.b;
  for (std::size_t p = 0; p < s.k; ++p, b += s.ldb) {
    const __m128 b0 = _mm_loadu_ps(b);
    const __m128 b1 = _mm_loadu_ps(b + 4);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      const __m128 a = _mm_set1_ps(s.a[r * s.lda + p]);
      acc[r][0] = _mm_add_ps(acc[r][0], _mm_mul_ps(a, b0));
      acc[r][1] = _mm_add_ps(acc[r][1], _mm_mul_ps(a, b1));
    }
  }
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    alignas(16) float sums[kWidth];
    _mm_store_ps(sums, acc[r][0]);
    _mm_store_ps(sums + 4, acc[r][1]);
    float *c = s.c + r * s.ldc;
    for (std::size_t j = 0; j < s.columns && j < kWidth; ++j) {
      c[j] = s.beta != 0.0f ? s.alpha * sums[j] + s.beta * c[j] : s.alpha * sums[j];
    }
  }
}

void run(const Strip &s) {
  switch (s.rows) {
  case 1:
    return strip<1>(s);
  case 2:
    return strip<2>(s);
  case 3:
    return strip<3>(s);
  default:
    return strip<4>(s);
  }
}

} // namespace

Kernel sse2() {
  return {kWidth, 4, run};
}

} // namespace tovik::recognition::math::sgemm_kernels
