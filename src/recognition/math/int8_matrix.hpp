#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tovik::recognition::math {

// A weight matrix [rows × columns] of int8 values with one scale per row (value =
// q / scale), prepared once for products with float32 activations. Linux: the rows are
// packed once into the layout of oneDNN's int8 kernel (VNNI or AMX where the CPU has
// them); Windows: into the layout of the engine's own int8 kernels (VNNI, AVX2 or plain
// loops, chosen at run time; math/simd_int8_matrix.hpp). Both quantise the activations
// per row first (math/quantise.hpp) and sum exactly in int32, so both compute the same.
class Int8Matrix {
public:
  Int8Matrix();
  Int8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows, std::size_t columns);
  Int8Matrix(Int8Matrix &&) noexcept;
  Int8Matrix &operator=(Int8Matrix &&) noexcept;
  Int8Matrix(const Int8Matrix &) = delete;
  Int8Matrix &operator=(const Int8Matrix &) = delete;
  ~Int8Matrix();

  [[nodiscard]] std::size_t bytes() const;

  // y[n × rows] = x[n × columns] · Wᵀ (+ bias[rows] when given); y rows are `ldy` apart.
  // Safe to call from several threads at once.
  void multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace tovik::recognition::math
