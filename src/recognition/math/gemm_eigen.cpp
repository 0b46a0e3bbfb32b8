#include "recognition/math/gemm.hpp"

#include <Eigen/Core>

namespace tovik::recognition::math {

namespace {
using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Stride = Eigen::OuterStride<>;
using ConstMap = Eigen::Map<const RowMajor, Eigen::Unaligned, Stride>;
using Map = Eigen::Map<RowMajor, Eigen::Unaligned, Stride>;

Eigen::Index idx(std::size_t value) {
  return static_cast<Eigen::Index>(value);
}
} // namespace

void gemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a, std::size_t lda,
          const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  if (m == 0 || n == 0) {
    return;
  }
  const ConstMap ma(a, idx(m), idx(k), Stride(idx(lda)));
  Map mc(c, idx(m), idx(n), Stride(idx(ldc)));
  if (beta == 0.0f) {
    mc.setZero();
  } else if (beta != 1.0f) {
    mc *= beta;
  }
  if (transposeB) {
    const ConstMap mb(b, idx(n), idx(k), Stride(idx(ldb)));
    mc.noalias() += alpha * (ma * mb.transpose());
  } else {
    const ConstMap mb(b, idx(k), idx(n), Stride(idx(ldb)));
    mc.noalias() += alpha * (ma * mb);
  }
}

const char *gemmLibrary() {
  return "eigen";
}

} // namespace tovik::recognition::math
