#include "recognition/math/gemm.hpp"
#include "recognition/math/int8_matrix.hpp"
#include "recognition/math/quantise.hpp"

#include <algorithm>
#include <vector>

namespace tovik::recognition::math {

struct Int8Matrix::State {
  std::vector<std::int8_t> values;
  std::vector<float> scales;
  std::size_t rows = 0;
  std::size_t columns = 0;
};

Int8Matrix::Int8Matrix() = default;
Int8Matrix::Int8Matrix(Int8Matrix &&) noexcept = default;
Int8Matrix &Int8Matrix::operator=(Int8Matrix &&) noexcept = default;
Int8Matrix::~Int8Matrix() = default;

Int8Matrix::Int8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows,
                       std::size_t columns)
    : state_(std::make_unique<State>(
          State{{values.begin(), values.end()}, {scales.begin(), scales.end()}, rows, columns})) {}

std::size_t Int8Matrix::bytes() const {
  return state_ ? state_->values.size() + state_->scales.size() * sizeof(float) : 0;
}

void Int8Matrix::multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const {
  if (!state_ || n == 0) {
    return;
  }
  const std::size_t rows = state_->rows;
  const std::size_t columns = state_->columns;
  // About 1 MiB of widened rows at a time, per calling thread.
  const std::size_t block = std::max<std::size_t>(16, (std::size_t{1} << 18U) / std::max<std::size_t>(1, columns));
  thread_local std::vector<float> scratch;
  thread_local std::vector<std::int8_t> quantised;
  thread_local std::vector<float> seen; // the activations as the integer kernel would see them
  thread_local std::vector<float> rowScale;
  quantised.resize(n * columns);
  seen.resize(n * columns);
  rowScale.resize(n);
  quantiseRows(x, n, columns, quantised.data(), rowScale.data());
  for (std::size_t i = 0; i < n; ++i) {
    const float inverse = 1.0f / rowScale[i];
    for (std::size_t c = 0; c < columns; ++c) {
      seen[i * columns + c] = static_cast<float>(quantised[i * columns + c]) * inverse;
    }
  }
  for (std::size_t first = 0; first < rows; first += block) {
    const std::size_t count = std::min(block, rows - first);
    scratch.resize(count * columns);
    for (std::size_t r = 0; r < count; ++r) {
      const float inverse = 1.0f / state_->scales[first + r];
      const std::int8_t *q = state_->values.data() + (first + r) * columns;
      float *o = scratch.data() + r * columns;
      for (std::size_t c = 0; c < columns; ++c) {
        o[c] = static_cast<float>(q[c]) * inverse;
      }
    }
    gemm(true, n, count, columns, 1.0f, seen.data(), columns, scratch.data(), columns, 0.0f, y + first, ldy);
  }
  if (bias != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      float *row = y + i * ldy;
      for (std::size_t r = 0; r < rows; ++r) {
        row[r] += bias[r];
      }
    }
  }
}

} // namespace tovik::recognition::math
