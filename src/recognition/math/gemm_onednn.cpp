#include "recognition/math/gemm.hpp"

#include "recognition/math/onednn.hpp"

namespace tovik::recognition::math {

void gemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a, std::size_t lda,
          const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  if (m == 0 || n == 0) {
    return;
  }
  const onednn::ThreadBudget budget(m * n * k);
  // oneDNN's gemm is row-major and picks its kernel from the CPU's instruction sets at run
  // time, so AVX-512 machines get AVX-512 code whatever the CPU model is called.
  onednn::check(dnnl_sgemm('N', transposeB ? 'T' : 'N', onednn::dim(m), onednn::dim(n), onednn::dim(k), alpha, a,
                           onednn::dim(lda), b, onednn::dim(ldb), beta, c, onednn::dim(ldc)),
                "sgemm");
}

const char *gemmLibrary() {
  return "onednn";
}

} // namespace tovik::recognition::math
