#include "recognition/math/gemm.hpp"

#include "recognition/math/simd_gemm.hpp"

namespace tovik::recognition::math {

void gemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a, std::size_t lda,
          const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  simdGemm(transposeB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

const char *gemmLibrary() {
  return simdGemmKernel(activeSimdLevel());
}

} // namespace tovik::recognition::math
