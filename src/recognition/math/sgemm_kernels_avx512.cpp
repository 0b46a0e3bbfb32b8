#include "recognition/math/sgemm_kernels.hpp"

#include <immintrin.h>

namespace tovik::recognition::math::sgemm_kernels {

namespace {

// Twelve rows of two registers of sums: 24 of the 32 registers, plus two of B and one
// broadcast of A; 14 loads feed 24 multiply-adds (six rows took 8 for 12). Panels stay 32
// columns wide, which the attention's 64-wide heads fill exactly.
// ref: https://github.com/oneapi-src/oneDNN/blob/master/src/cpu/x64/brgemm/brgemm_utils.cpp (bd_block × ld_block2 from
// the register file)
constexpr std::size_t kVectors = 2;
constexpr std::size_t kWidth = 16 * kVectors;
constexpr std::size_t kRowsPerCall = 12;

__attribute__((target("avx512f"), always_inline)) inline __mmask16 columnMask(std::size_t columns, std::size_t first) {
  if (columns <= first) {
    return 0;
  }
  const std::size_t valid = columns - first;
  return valid >= 16 ? static_cast<__mmask16>(0xFFFFU) : static_cast<__mmask16>((1U << valid) - 1U);
}

// ref: https://www.cs.utexas.edu/~flame/pubs/GotoTOMS_final.pdf (register-blocked micro-kernel)
template <std::size_t Rows> __attribute__((target("avx512f"))) void strip(const Strip &s) {
  __m512 acc[Rows][kVectors];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
    for (std::size_t h = 0; h < kVectors; ++h) {
      acc[r][h] = _mm512_setzero_ps();
    }
  }
  const float *b = s.b;
  for (std::size_t p = 0; p < s.k; ++p, b += s.ldb) {
    const __m512 b0 = _mm512_loadu_ps(b);
    const __m512 b1 = _mm512_loadu_ps(b + 16);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      const __m512 a = _mm512_set1_ps(s.a[r * s.lda + p]);
      acc[r][0] = _mm512_fmadd_ps(a, b0, acc[r][0]);
      acc[r][1] = _mm512_fmadd_ps(a, b1, acc[r][1]);
    }
  }
  const __m512 alpha = _mm512_set1_ps(s.alpha);
  const __m512 beta = _mm512_set1_ps(s.beta);
#pragma GCC unroll 4
  for (std::size_t h = 0; h < kVectors; ++h) {
    const __mmask16 mask = columnMask(s.columns, 16 * h);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      float *c = s.c + r * s.ldc + 16 * h;
      __m512 v = _mm512_mul_ps(acc[r][h], alpha);
      if (s.beta != 0.0f) {
        v = _mm512_fmadd_ps(beta, _mm512_maskz_loadu_ps(mask, c), v);
      }
      _mm512_mask_storeu_ps(c, mask, v);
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
  case 6:
    return strip<6>(s);
  case 7:
    return strip<7>(s);
  case 8:
    return strip<8>(s);
  case 9:
    return strip<9>(s);
  case 10:
    return strip<10>(s);
  case 11:
    return strip<11>(s);
  default:
    return strip<12>(s);
  }
}

} // namespace

Kernel avx512() {
  return {kWidth, kRowsPerCall, run};
}

} // namespace tovik::recognition::math::sgemm_kernels
