// The engine's own kernels on every instruction set this CPU has (narrower paths run by
// capping the level), against sums in double. The Windows build multiplies with them.
#include "recognition/math/int8_matrix.hpp"
#include "recognition/math/quantise.hpp"
#include "recognition/math/simd_gemm.hpp"
#include "recognition/math/simd_int8_matrix.hpp"
#include "recognition/math/simd_level.hpp"
#include "simd_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tovik::recognition::math {
namespace {

using testing::CappedSimd;
using testing::levelsOfThisCpu;

TEST(SimdInt8Matrix, SumsExactlyInInt32OnEveryPathAndAgreesWithTheBuildsProduct) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> weight(-127, 127);
  std::normal_distribution<float> value(0.0f, 2.0f);
  struct Shape {
    std::size_t rows, columns;
  };
  // Panels cut short, columns not in groups of four, the engine's decoder and encoder sizes,
  // and a depth cut into slices of unequal use (the sums carried between them).
  for (const Shape shape : {Shape{33, 301}, Shape{1000, 48}, Shape{70, 512}, Shape{20, 1101}}) {
    std::vector<std::int8_t> q(shape.rows * shape.columns);
    std::vector<float> scales(shape.rows);
    std::vector<float> bias(shape.rows);
    for (auto &v : q) {
      v = static_cast<std::int8_t>(weight(rng));
    }
    for (std::size_t r = 0; r < shape.rows; ++r) {
      scales[r] = 10.0f + static_cast<float>(r % 50);
      bias[r] = value(rng);
    }
    const Int8Matrix buildProduct(q, scales, shape.rows, shape.columns);
    for (const SimdLevel level : levelsOfThisCpu()) {
      const CappedSimd capped(level);
      const SimdInt8Matrix matrix(q, scales, shape.rows, shape.columns);
      for (const std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{7}, std::size_t{100}}) {
        std::vector<float> x(n * shape.columns);
        for (auto &v : x) {
          v = value(rng);
        }
        std::vector<std::int8_t> xq(x.size());
        std::vector<float> xScale(n);
        quantiseRows(x.data(), n, shape.columns, xq.data(), xScale.data());
        for (const bool withBias : {false, true}) {
          // A strided output keeps what lies between its rows.
          const std::size_t ldy = withBias ? shape.rows + 5 : shape.rows;
          std::vector<float> y(n * ldy, -99.0f);
          std::vector<float> reference(n * ldy, -99.0f);
          matrix.multiply(x.data(), n, y.data(), ldy, withBias ? bias.data() : nullptr);
          buildProduct.multiply(x.data(), n, reference.data(), ldy, withBias ? bias.data() : nullptr);
          double worst = 0;
          double worstAgainstBuild = 0;
          for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t r = 0; r < shape.rows; ++r) {
              std::int64_t sum = 0;
              for (std::size_t c = 0; c < shape.columns; ++c) {
                sum += std::int64_t{xq[i * shape.columns + c]} * q[r * shape.columns + c];
              }
              const double exact =
                  static_cast<double>(sum) / (static_cast<double>(scales[r]) * xScale[i]) + (withBias ? bias[r] : 0.0);
              const double magnitude = 1.0 + std::abs(exact);
              worst = std::max(worst, std::abs(y[i * ldy + r] - exact) / magnitude);
              worstAgainstBuild = std::max(worstAgainstBuild, std::abs(y[i * ldy + r] - reference[i * ldy + r]) /
                                                                  (1.0 + std::abs(reference[i * ldy + r])));
            }
            for (std::size_t r = shape.rows; r < ldy; ++r) {
              ASSERT_EQ(y[i * ldy + r], -99.0f);
            }
          }
          EXPECT_LT(worst, 1e-6) << simdLevelName(level) << " " << shape.rows << "x" << shape.columns << " n=" << n;
          EXPECT_LT(worstAgainstBuild, 1e-5) << simdLevelName(level) << " " << shape.rows << "x" << shape.columns;
        }
      }
    }
  }
}

TEST(SimdGemm, MatchesDoubleSumsOnEveryKernelLayoutAndScaling) {
  std::mt19937 rng(5);
  std::normal_distribution<float> value(0.0f, 1.0f);
  struct Case {
    std::size_t m, n, k;
    bool transposeB;
    float alpha, beta;
  };
  // Depths past one packed block (256), widths not in whole panels, single rows, and the
  // few-row products (transposed B, up to eight rows) with and without C read back.
  const Case cases[] = {{1, 1, 1, false, 1.0f, 0.0f},     {7, 45, 300, true, 1.0f, 0.0f},
                        {13, 33, 64, false, 0.5f, 1.0f},  {100, 70, 600, true, 1.0f, 0.25f},
                        {5, 512, 64, true, 0.125f, 0.0f}, {64, 17, 1, false, 2.0f, 0.0f},
                        {3, 10, 17, true, 2.0f, 0.5f}};
  for (const SimdLevel level : levelsOfThisCpu()) {
    const CappedSimd capped(level);
    for (const Case &c : cases) {
      const std::size_t lda = c.k + 3;
      const std::size_t ldb = (c.transposeB ? c.k : c.n) + 2;
      const std::size_t ldc = c.n + 4;
      std::vector<float> a(c.m * lda);
      std::vector<float> b((c.transposeB ? c.n : c.k) * ldb);
      for (auto &v : a) {
        v = value(rng);
      }
      for (auto &v : b) {
        v = value(rng);
      }
      // With beta 0 the product never reads C: NaN there must not leak through.
      std::vector<float> cMatrix(c.m * ldc, c.beta == 0.0f ? std::numeric_limits<float>::quiet_NaN() : 0.5f);
      const std::vector<float> before = cMatrix;
      simdGemm(c.transposeB, c.m, c.n, c.k, c.alpha, a.data(), lda, b.data(), ldb, c.beta, cMatrix.data(), ldc);
      double worst = 0;
      for (std::size_t i = 0; i < c.m; ++i) {
        for (std::size_t j = 0; j < c.n; ++j) {
          double sum = 0;
          double magnitude = 1;
          for (std::size_t p = 0; p < c.k; ++p) {
            const double term = double{a[i * lda + p]} * (c.transposeB ? b[j * ldb + p] : b[p * ldb + j]);
            sum += term;
            magnitude += std::abs(term);
          }
          const double expected = c.alpha * sum + (c.beta != 0.0f ? c.beta * before[i * ldc + j] : 0.0);
          worst = std::max(worst, std::abs(cMatrix[i * ldc + j] - expected) / magnitude);
        }
        for (std::size_t j = c.n; j < ldc; ++j) {
          ASSERT_TRUE(std::isnan(before[i * ldc + j]) ? std::isnan(cMatrix[i * ldc + j])
                                                      : cMatrix[i * ldc + j] == before[i * ldc + j]);
        }
      }
      EXPECT_LT(worst, 1e-6) << simdGemmKernel(level) << " " << c.m << "x" << c.n << "x" << c.k;
    }
  }
}

} // namespace
} // namespace tovik::recognition::math
