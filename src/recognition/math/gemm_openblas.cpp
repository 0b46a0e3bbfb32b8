#include "recognition/math/gemm.hpp"

#include <cblas.h>

namespace tovik::recognition::math {

namespace {
blasint dim(std::size_t value) {
  return static_cast<blasint>(value);
}
} // namespace

void gemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a, std::size_t lda,
          const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  if (m == 0 || n == 0) {
    return;
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, dim(m), dim(n), dim(k), alpha, a,
              dim(lda), b, dim(ldb), beta, c, dim(ldc));
}

const char *gemmLibrary() {
  return "openblas";
}

} // namespace tovik::recognition::math
