#pragma once

#include "common/error.hpp"
#include "recognition/math/int8_matrix.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovik::recognition {

// How weights are kept in memory. int8 weights multiply int8-quantised activations on the
// CPU's integer kernels where the build has them (Linux) and are widened to float32 block
// by block elsewhere; float16 rows are widened before each product; the sums, biases and
// everything between the products stay float32.
enum class ComputeType { int8, float16, float32 };

// "int8" (also "int8_float32"), "float16", "float32"; anything else is an error.
[[nodiscard]] Result<ComputeType> parseComputeType(std::string_view name);
[[nodiscard]] const char *computeTypeName(ComputeType type);

// A weight matrix [rows × columns] as stored by the converter (one row per output), with
// an optional bias per row.
class LinearWeight {
public:
  LinearWeight() = default;
  // From float values, kept as `type`: int8 rows get their own scale 127 / max|row|.
  // `rowLookup` keeps the rows readable by expandRows() too (an embedding table); otherwise
  // int8 rows live only in the product kernel's packed form.
  LinearWeight(std::vector<float> weight, std::size_t rows, std::size_t columns, std::vector<float> bias,
               ComputeType type, bool rowLookup = false);
  // Already-quantised rows with their scales (value = q / scale), kept as they are.
  LinearWeight(std::vector<std::int8_t> quantised, std::vector<float> scales, std::size_t rows, std::size_t columns,
               std::vector<float> bias, bool rowLookup = false);

  [[nodiscard]] std::size_t rows() const { return rows_; }
  [[nodiscard]] std::size_t columns() const { return columns_; }
  [[nodiscard]] ComputeType storage() const { return storage_; }
  [[nodiscard]] std::size_t bytes() const;

  // y[n × rows] = x[n × columns] · Wᵀ + bias; y rows are `ldy` apart.
  void apply(const float *x, std::size_t n, float *y, std::size_t ldy) const;
  void apply(const float *x, std::size_t n, float *y) const { apply(x, n, y, rows_); }
  // Rows [first, first + count) widened to float32; int8 weights only with `rowLookup`.
  void expandRows(std::size_t first, std::size_t count, float *out) const;

private:
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  ComputeType storage_ = ComputeType::float32;
  std::vector<float> f32_;
  math::Int8Matrix packed_;
  std::vector<std::int8_t> q8_;
  std::vector<float> scales_;
  std::vector<std::uint16_t> f16_;
  std::vector<float> bias_;
};

} // namespace tovik::recognition
