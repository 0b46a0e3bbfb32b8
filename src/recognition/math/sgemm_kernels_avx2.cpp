#include "recognition/math/sgemm_kernels.hpp"

#include <immintrin.h>

namespace tovik::recognition::math::sgemm_kernels {

namespace {

constexpr std::size_t kWidth = 16;

__attribute__((target("avx2,fma"), always_inline)) inline __m256i columnMask(std::size_t columns, std::size_t first) {
  const int valid = columns <= first ? 0 : static_cast<int>(columns - first < 8 ? columns - first : 8);
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(valid), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// ref: https://www.cs.utexas.edu/~flame/pubs/GotoTOMS_final.pdf (register-blocked micro-kernel)
template <std::size_t Rows> __attribute__((target("avx2,fma"))) void strip(const Strip &s) {
  __m256 acc[Rows][2];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    acc[r][0] = _mm256_setzero_ps();
    acc[r][1] = _mm256_setzero_ps();
  }
  const float *b = s.b;
  for (std::size_t p = 0; p < s.k; ++p, b += s.ldb) {
    const __m256 b0 = _mm256_loadu_ps(b);
    const __m256 b1 = _mm256_loadu_ps(b + 8);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      const __m256 a = _mm256_broadcast_ss(s.a + r * s.lda + p);
      acc[r][0] = _mm256_fmadd_ps(a, b0, acc[r][0]);
      acc[r][1] = _mm256_fmadd_ps(a, b1, acc[r][1]);
    }
  }
  const __m256 alpha = _mm256_set1_ps(s.alpha);
  const __m256 beta = _mm256_set1_ps(s.beta);
#pragma GCC unroll 16
  for (std::size_t h = 0; h < 2; ++h) {
    const __m256i mask = columnMask(s.columns, 8 * h);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      float *c = s.c + r * s.ldc + 8 * h;
      __m256 v = _mm256_mul_ps(acc[r][h], alpha);
      if (s.beta != 0.0f) {
        v = _mm256_fmadd_ps(beta, _mm256_maskload_ps(c, mask), v);
      }
      _mm256_maskstore_ps(c, mask, v);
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
  case 4:
    return strip<4>(s);
  case 5:
    return strip<5>(s);
  default:
    return strip<6>(s);
  }
}

} // namespace

Kernel avx2() {
  return {kWidth, 6, run};
}

} // namespace tovik::recognition::math::sgemm_kernels
