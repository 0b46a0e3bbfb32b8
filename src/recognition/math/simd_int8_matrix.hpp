#pragma once

#include "recognition/math/int8_kernels.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovik::recognition::math {

// An int8 weight matrix [rows × columns] with one scale per row (value = q / scale),
// packed once for the engine's own int8 kernels on the widest path the CPU has. Each
// product quantises its activations per row (math/quantise.hpp), sums exactly in int32 and
// scales back to float32, as the oneDNN build does. Safe to use from several threads.
class SimdInt8Matrix {
public:
  SimdInt8Matrix() = default;
  SimdInt8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows,
                 std::size_t columns);

  [[nodiscard]] std::size_t bytes() const;
  [[nodiscard]] int8_kernels::Path path() const { return path_; }

  // y[n × rows] = x[n × columns] · Wᵀ (+ bias[rows] when given); y rows are `ldy` apart.
  void multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const;

private:
  int8_kernels::Path path_ = int8_kernels::Path::portable;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::size_t groups_ = 0; // columns padded to groups of four
  std::size_t panels_ = 0;
  std::vector<std::int8_t> packed_;
  std::vector<std::int32_t> correction_; // 128 · Σ row, for the VNNI paths' unsigned activations
  std::vector<float> inverseScales_;     // per padded row
};

} // namespace tovik::recognition::math
