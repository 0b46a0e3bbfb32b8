#include "recognition/math/elementwise.hpp"
#include "recognition/math/layer_norm.hpp"
#include "simd_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tovik::recognition::math {
namespace {

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

// The Windows build's own vector loops run once per instruction set (the Linux build's
// oneDNN kernels choose their own, so there the levels repeat the same check).
TEST(Elementwise, GeluIsTheErfFormula) {
  std::vector<float> input = {-6.0f, -1.5f, -0.1f, 0.0f, 0.3f, 1.0f, 2.5f, 9.0f, -200.0f, 200.0f};
  // Enough values for whole vectors and a tail on every width.
  for (int i = -100; i <= 102; ++i) {
    input.push_back(static_cast<float>(i) * 0.1f);
  }
  for (const SimdLevel level : testing::levelsOfThisCpu()) {
    const testing::CappedSimd capped(level);
    std::vector<float> x = input;
    geluInPlace(x.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double v = input[i];
      EXPECT_NEAR(x[i], 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0))), 1e-5) << v << " " << simdLevelName(level);
    }
  }
}

TEST(Elementwise, SoftmaxRowsAreEachTheirOwnDistribution) {
  for (const SimdLevel level : testing::levelsOfThisCpu()) {
    const testing::CappedSimd capped(level);
    std::vector<float> x = {1.0f, 2.0f, 3.0f, -50.0f, 0.0f, 50.0f};
    softmaxRowsInPlace(x.data(), 2, 3);
    const double e = std::exp(1.0);
    EXPECT_NEAR(x[0], 1.0 / (1.0 + e + e * e), 1e-6);
    EXPECT_NEAR(x[2], e * e / (1.0 + e + e * e), 1e-6);
    EXPECT_NEAR(x[3] + x[4] + x[5], 1.0, 1e-6);
    EXPECT_NEAR(x[5], 1.0, 1e-6);
    // Rows of 37: whole vectors and a tail; scores far below the row's top give 0.
    std::vector<float> wide(2 * 37);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<float>(i % 37) * 0.25f - (i == 40 ? 200.0f : 0.0f);
    }
    const std::vector<float> input = wide;
    softmaxRowsInPlace(wide.data(), 2, 37);
    for (std::size_t r = 0; r < 2; ++r) {
      double sum = 0;
      for (std::size_t j = 0; j < 37; ++j) {
        sum += std::exp(static_cast<double>(input[r * 37 + j]) - 9.0);
      }
      for (std::size_t j = 0; j < 37; ++j) {
        const double want = std::exp(static_cast<double>(input[r * 37 + j]) - 9.0) / sum;
        EXPECT_NEAR(wide[r * 37 + j], want, 1e-6 + 1e-5 * want) << r << "," << j << " " << simdLevelName(level);
      }
    }
  }
}

TEST(Elementwise, LogSoftmaxKeepsRuledOutTokensRuledOut) {
  std::vector<float> x = {kMinusInfinity, 0.5f, kMinusInfinity, -3.0f, 2.0f, kMinusInfinity};
  logSoftmaxInPlace(x.data(), x.size());
  const double logSum = std::log(std::exp(0.5) + std::exp(-3.0) + std::exp(2.0));
  for (const std::size_t i : {0U, 2U, 5U}) {
    EXPECT_EQ(x[i], kMinusInfinity) << i;
  }
  EXPECT_NEAR(x[1], 0.5 - logSum, 1e-5);
  EXPECT_NEAR(x[3], -3.0 - logSum, 1e-5);
  EXPECT_NEAR(x[4], 2.0 - logSum, 1e-5);
}

TEST(Elementwise, LayerNormMatchesItsDefinition) {
  // Rows far from zero and with a large spread check the two-pass variance.
  const std::vector<float> x = {1000.0f, 1001.0f, 1002.0f, 1003.0f, -4.0f, 0.0f, 4.0f, 8.0f};
  const std::vector<float> gamma = {1.0f, 2.0f, 0.5f, 1.0f};
  const std::vector<float> beta = {0.0f, 0.1f, 0.0f, -1.0f};
  std::vector<float> y(x.size());
  layerNorm(x.data(), 2, 4, gamma.data(), beta.data(), 1e-5f, y.data());
  for (std::size_t r = 0; r < 2; ++r) {
    double mean = 0;
    double var = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      mean += x[r * 4 + i] / 4.0;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      var += (x[r * 4 + i] - mean) * (x[r * 4 + i] - mean) / 4.0;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const double want = (x[r * 4 + i] - mean) / std::sqrt(var + 1e-5) * gamma[i] + beta[i];
      EXPECT_NEAR(y[r * 4 + i], want, 1e-4) << r << "," << i;
    }
  }
}

} // namespace
} // namespace tovik::recognition::math
