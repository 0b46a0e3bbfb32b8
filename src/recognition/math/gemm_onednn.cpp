#include "recognition/math/gemm.hpp"

#include "recognition/math/onednn.hpp"

#include <algorithm>

namespace tovik::recognition::math {

void gemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a, std::size_t lda,
          const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  if (m == 0 || n == 0) {
    return;
  }
  const onednn::ThreadBudget budget(m * n * k);
  // oneDNN's gemm is row-major and picks its kernel from the CPU's instruction sets at run
  // time, so AVX-512 machines get AVX-512 code whatever the CPU model is called. Large
  // products go out as blocks of rows handed to the cores as they come free (each block
  // on one thread): oneDNN's own split is fixed, and waits for a core that another
  // program slows down.
  const auto rows = [&](std::size_t first, std::size_t count) {
    onednn::check(dnnl_sgemm('N', transposeB ? 'T' : 'N', onednn::dim(count), onednn::dim(n), onednn::dim(k), alpha,
                             a + first * lda, onednn::dim(lda), b, onednn::dim(ldb), beta, c + first * ldc,
                             onednn::dim(ldc)),
                  "sgemm");
  };
  const std::size_t blocks = budget.parallel() ? (m + onednn::kRowBlock - 1) / onednn::kRowBlock : 1;
  if (blocks < 2) {
    rows(0, m);
    return;
  }
#pragma omp parallel for schedule(dynamic)
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t first = block * onednn::kRowBlock;
    rows(first, std::min(onednn::kRowBlock, m - first));
  }
}

const char *gemmLibrary() {
  return "onednn";
}

} // namespace tovik::recognition::math
