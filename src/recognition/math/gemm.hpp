#pragma once

#include <cstddef>

// Single-precision matrix product: oneDNN on Linux; the engine's own kernels, chosen for
// the CPU at run time, in the Windows build (math/simd_gemm.hpp: oneDNN cannot be
// cross-built with mingw here).
namespace tovik::recognition::math {

// c[m×n] = alpha · a[m×k] · op(b) + beta · c, all row-major with the given leading
// dimensions. op(b) is b[k×n], or b[n×k] transposed when `transposeB` is set (the layout
// of a stored linear weight).
void gemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a, std::size_t lda,
          const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc);

// The name of the library behind gemm(), for logs and benchmarks.
[[nodiscard]] const char *gemmLibrary();

} // namespace tovik::recognition::math
