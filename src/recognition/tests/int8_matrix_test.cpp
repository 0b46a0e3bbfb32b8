#include "recognition/math/int8_matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tovik::recognition::math {
namespace {

// Activation rows as the product sees them: per-row symmetric int8.
std::vector<double> asMultiplied(const std::vector<float> &x, std::size_t n, std::size_t columns) {
  std::vector<double> out(x.begin(), x.end());
  for (std::size_t i = 0; i < n; ++i) {
    float amax = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      amax = std::max(amax, std::abs(x[i * columns + c]));
    }
    const float scale = amax > 0 ? 127.0f / amax : 1.0f;
    for (std::size_t c = 0; c < columns; ++c) {
      const float q = std::clamp(std::nearbyint(x[i * columns + c] * scale), -127.0f, 127.0f);
      out[i * columns + c] = static_cast<double>(q) / static_cast<double>(scale);
    }
  }
  return out;
}

TEST(Int8Matrix, MultipliesLikeTheDequantisedWeightsForEveryRowCountAndLayout) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> weight(-127, 127);
  std::normal_distribution<float> value(0.0f, 2.0f);
  // Shapes of the engine (wide, narrow, decoder-sized, odd) and the row counts it uses.
  struct Shape {
    std::size_t rows, columns;
  };
  for (const Shape shape : {Shape{96, 64}, Shape{1000, 48}, Shape{33, 300}}) {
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
    const Int8Matrix matrix(q, scales, shape.rows, shape.columns);
    EXPECT_GE(matrix.bytes(), shape.rows * shape.columns);
    for (const std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{37}, std::size_t{300}}) {
      // A zero and, with several rows, an all-zero last row must not upset the scales.
      std::vector<float> x(n * shape.columns);
      for (std::size_t i = 0; i < x.size(); ++i) {
        const bool zero = i == 0 || (n > 1 && i >= (n - 1) * shape.columns);
        x[i] = zero ? 0.0f : value(rng);
      }
      const auto seen = asMultiplied(x, n, shape.columns);
      for (const bool withBias : {false, true}) {
        // A strided output (the rows of a wider matrix) keeps what lies between the rows.
        const std::size_t ldy = withBias ? shape.rows + 3 : shape.rows;
        std::vector<float> y(n * ldy, -99.0f);
        matrix.multiply(x.data(), n, y.data(), ldy, withBias ? bias.data() : nullptr);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
          for (std::size_t r = 0; r < shape.rows; ++r) {
            double exact = withBias ? bias[r] : 0.0;
            double magnitude = 1.0 + std::abs(exact); // float32 sums are exact to this scale
            for (std::size_t c = 0; c < shape.columns; ++c) {
              const double term = seen[i * shape.columns + c] * q[r * shape.columns + c] / scales[r];
              exact += term;
              magnitude += std::abs(term);
            }
            worst = std::max(worst, std::abs(y[i * ldy + r] - exact) / magnitude);
          }
          for (std::size_t r = shape.rows; r < ldy; ++r) {
            EXPECT_EQ(y[i * ldy + r], -99.0f);
          }
        }
        EXPECT_LT(worst, 1e-5) << shape.rows << "x" << shape.columns << " n=" << n << " bias=" << withBias;
      }
    }
  }
}

TEST(Int8Matrix, AnEmptyMatrixOrNoRowsDoNothing) {
  const Int8Matrix empty;
  EXPECT_EQ(empty.bytes(), 0U);
  float y = 5.0f;
  empty.multiply(nullptr, 0, &y, 1, nullptr);
  EXPECT_EQ(y, 5.0f);
}

} // namespace
} // namespace tovik::recognition::math
