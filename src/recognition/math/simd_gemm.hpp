#pragma once

#include "recognition/math/simd_level.hpp"

#include <cstddef>

namespace tovik::recognition::math {

// The engine's own single-precision product, on the widest kernel the CPU has (AVX-512,
// AVX2 with FMA, or SSE2), spread over the cores in small tasks. Same contract as gemm():
// c[m×n] = alpha · a[m×k] · op(b) + beta · c, row-major; op(b) is b[k×n], or b[n×k]
// transposed when `transposeB` is set.
void simdGemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a,
              std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc);

// The kernel simdGemm() runs at `level`.
[[nodiscard]] const char *simdGemmKernel(SimdLevel level);

} // namespace tovik::recognition::math
