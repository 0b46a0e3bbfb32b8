#include "recognition/linear_weight.hpp"

#include "recognition/math/gemm.hpp"
#include "recognition/math/quantise.hpp"
#include "recognition/model_file.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tovik::recognition {

Result<ComputeType> parseComputeType(std::string_view name) {
  if (name == "int8" || name == "int8_float32") {
    return ComputeType::int8;
  }
  if (name == "float16") {
    return ComputeType::float16;
  }
  if (name == "float32") {
    return ComputeType::float32;
  }
  return Error{"unsupported compute type \"" + std::string(name) + "\" (int8, float16 or float32)"};
}

const char *computeTypeName(ComputeType type) {
  switch (type) {
  case ComputeType::int8:
    return "int8";
  case ComputeType::float16:
    return "float16";
  case ComputeType::float32:
    return "float32";
  }
  return "unknown";
}

LinearWeight::LinearWeight(std::vector<float> weight, std::size_t rows, std::size_t columns, std::vector<float> bias,
                           ComputeType type, bool rowLookup)
    : rows_(rows), columns_(columns), storage_(type), bias_(std::move(bias)) {
  switch (type) {
  case ComputeType::float32:
    f32_ = std::move(weight);
    break;
  case ComputeType::float16:
    f16_ = std::vector<std::uint16_t>(weight.size());
    std::transform(weight.begin(), weight.end(), f16_.begin(), floatToHalf);
    break;
  case ComputeType::int8:
    q8_ = std::vector<std::int8_t>(weight.size());
    scales_ = std::vector<float>(rows);
    math::quantiseRows(weight.data(), rows, columns, q8_.data(), scales_.data());
    packed_ = math::Int8Matrix(q8_, scales_, rows, columns);
    if (!rowLookup) {
      q8_ = {};
      scales_ = {};
    }
    break;
  }
}

LinearWeight::LinearWeight(std::vector<std::int8_t> quantised, std::vector<float> scales, std::size_t rows,
                           std::size_t columns, std::vector<float> bias, bool rowLookup)
    : rows_(rows), columns_(columns), storage_(ComputeType::int8), packed_(quantised, scales, rows, columns),
      bias_(std::move(bias)) {
  if (rowLookup) {
    q8_ = std::move(quantised);
    scales_ = std::move(scales);
  }
}

std::size_t LinearWeight::bytes() const {
  return f32_.size() * 4 + packed_.bytes() + q8_.size() + scales_.size() * 4 + f16_.size() * 2 + bias_.size() * 4;
}

void LinearWeight::expandRows(std::size_t first, std::size_t count, float *out) const {
  const std::size_t begin = first * columns_;
  const std::size_t n = count * columns_;
  switch (storage_) {
  case ComputeType::float32:
    std::copy_n(f32_.begin() + static_cast<std::ptrdiff_t>(begin), n, out);
    break;
  case ComputeType::float16:
    std::transform(f16_.begin() + static_cast<std::ptrdiff_t>(begin),
                   f16_.begin() + static_cast<std::ptrdiff_t>(begin + n), out, halfToFloat);
    break;
  case ComputeType::int8:
    for (std::size_t r = 0; r < count; ++r) {
      const float inverse = 1.0f / scales_[first + r];
      const std::int8_t *q = q8_.data() + (first + r) * columns_;
      float *o = out + r * columns_;
      for (std::size_t c = 0; c < columns_; ++c) {
        o[c] = static_cast<float>(q[c]) * inverse;
      }
    }
    break;
  }
}

void LinearWeight::apply(const float *x, std::size_t n, float *y, std::size_t ldy) const {
  if (storage_ == ComputeType::int8) {
    packed_.multiply(x, n, y, ldy, bias_.empty() ? nullptr : bias_.data());
    return;
  }
  if (storage_ == ComputeType::float32) {
    math::gemm(true, n, rows_, columns_, 1.0f, x, columns_, f32_.data(), columns_, 0.0f, y, ldy);
  } else {
    // About 1 MiB of widened rows at a time, per calling thread.
    const std::size_t block = std::max<std::size_t>(16, (std::size_t{1} << 18U) / std::max<std::size_t>(1, columns_));
    thread_local std::vector<float> scratch;
    for (std::size_t first = 0; first < rows_; first += block) {
      const std::size_t count = std::min(block, rows_ - first);
      scratch.resize(count * columns_);
      expandRows(first, count, scratch.data());
      math::gemm(true, n, count, columns_, 1.0f, x, columns_, scratch.data(), columns_, 0.0f, y + first, ldy);
    }
  }
  if (!bias_.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      float *row = y + i * ldy;
      for (std::size_t r = 0; r < rows_; ++r) {
        row[r] += bias_[r];
      }
    }
  }
}

} // namespace tovik::recognition
