#include "recognition/math/elementwise.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovik::recognition::math {

void geluInPlace(float *x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] / std::numbers::sqrt2_v<float>));
  }
}

void softmaxRowsInPlace(float *x, std::size_t rows, std::size_t columns) {
  for (std::size_t r = 0; r < rows && columns > 0; ++r) {
    float *row = x + r * columns;
    const float top = *std::max_element(row, row + columns);
    float sum = 0;
    for (std::size_t j = 0; j < columns; ++j) {
      row[j] = std::exp(row[j] - top);
      sum += row[j];
    }
    for (std::size_t j = 0; j < columns; ++j) {
      row[j] /= sum;
    }
  }
}

void logSoftmaxInPlace(float *x, std::size_t n) {
  if (n == 0) {
    return;
  }
  const float top = *std::max_element(x, x + n);
  double sum = 0; // float exponentials, summed in double
  for (std::size_t i = 0; i < n; ++i) {
    sum += static_cast<double>(std::exp(x[i] - top));
  }
  const float logSum = static_cast<float>(std::log(sum)) + top;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] -= logSum;
  }
}

} // namespace tovik::recognition::math
