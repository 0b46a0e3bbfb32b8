#include "recognition/math/int8_matrix.hpp"

#include "recognition/math/simd_int8_matrix.hpp"

namespace tovik::recognition::math {

struct Int8Matrix::State {
  SimdInt8Matrix matrix;
};

Int8Matrix::Int8Matrix() = default;
Int8Matrix::Int8Matrix(Int8Matrix &&) noexcept = default;
Int8Matrix &Int8Matrix::operator=(Int8Matrix &&) noexcept = default;
Int8Matrix::~Int8Matrix() = default;

Int8Matrix::Int8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows,
                       std::size_t columns)
    : state_(std::make_unique<State>(State{SimdInt8Matrix(values, scales, rows, columns)})) {}

std::size_t Int8Matrix::bytes() const {
  return state_ ? state_->matrix.bytes() : 0;
}

void Int8Matrix::multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const {
  if (state_) {
    state_->matrix.multiply(x, n, y, ldy, bias);
  }
}

} // namespace tovik::recognition::math
