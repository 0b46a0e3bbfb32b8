#include "recognition/math/int8_matrix.hpp"

#include "recognition/math/onednn.hpp"
#include "recognition/math/quantise.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace tovik::recognition::math {

namespace {

using dnnl::memory;
using Tag = memory::format_tag;
using Type = memory::data_type;

// Products are planned for this many activation rows when the weights are packed; other
// row counts reuse that packing (the kernel's layout depends on the weights' shape only).
constexpr std::size_t kPlannedRows = 256;
// Distinct row counts kept ready: the encoder uses one, the decoder a handful.
constexpr std::size_t kEptPlans = 32;

struct Plan {
  std::size_t rows = 0;
  onednn::Prepared prepared;
};

dnnl::matmul::primitive_desc describe(std::size_t n, const memory::desc &weights, const std::vector<float> &inverse,
                                      std::size_t columns) {
  dnnl::primitive_attr attr;
  // Weight row r holds values · scale[r]: the product is scaled back per output column.
  attr.set_output_scales(2, inverse);
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  const std::size_t outputs = inverse.size();
  const memory::desc source({onednn::dim(n), onednn::dim(columns)}, Type::s8, Tag::ab);
  const memory::desc destination({onednn::dim(n), onednn::dim(outputs)}, Type::f32, Tag::ab);
  return {dnnl::matmul::desc(source, weights, destination), attr, onednn::cpu()};
}

} // namespace

struct Int8Matrix::State {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<float> inverse; // 1 / scale per weight row
  memory packed;
  mutable std::mutex mutex;
  mutable std::vector<std::shared_ptr<const Plan>> plans;

  std::shared_ptr<const Plan> plan(std::size_t n) const {
    const std::lock_guard lock(mutex);
    for (const auto &p : plans) {
      if (p->rows == n) {
        return p;
      }
    }
    const auto pd = describe(n, packed.get_desc(), inverse, columns);
    auto created = std::make_shared<const Plan>(Plan{n, {dnnl::matmul(pd), pd.scratchpad_desc()}});
    if (plans.size() == kEptPlans) {
      plans.erase(plans.begin());
    }
    plans.push_back(created);
    return created;
  }
};

Int8Matrix::Int8Matrix() = default;
Int8Matrix::Int8Matrix(Int8Matrix &&) noexcept = default;
Int8Matrix &Int8Matrix::operator=(Int8Matrix &&) noexcept = default;
Int8Matrix::~Int8Matrix() = default;

Int8Matrix::Int8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows,
                       std::size_t columns)
    : state_(std::make_unique<State>()) {
  State &s = *state_;
  s.rows = rows;
  s.columns = columns;
  s.inverse.resize(rows);
  std::transform(scales.begin(), scales.end(), s.inverse.begin(), [](float scale) { return 1.0f / scale; });
  const memory::desc any({onednn::dim(columns), onednn::dim(rows)}, Type::s8, Tag::any);
  const auto pd = describe(kPlannedRows, any, s.inverse, columns);
  // Stored row-major [rows × columns] is the [columns × rows] operand in "ba" order.
  const memory::desc stored({onednn::dim(columns), onednn::dim(rows)}, Type::s8, Tag::ba);
  memory source(stored, onednn::cpu(), const_cast<std::int8_t *>(values.data()));
  s.packed = memory(pd.weights_desc(), onednn::cpu());
  dnnl::stream stream(onednn::cpu());
  dnnl::reorder(source, s.packed).execute(stream, source, s.packed);
  stream.wait();
}

std::size_t Int8Matrix::bytes() const {
  return state_ ? state_->packed.get_desc().get_size() + state_->inverse.size() * sizeof(float) : 0;
}

void Int8Matrix::multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const {
  if (!state_ || n == 0) {
    return;
  }
  const State &s = *state_;
  // The plan for n rows is always made and run under the same budget.
  const onednn::ThreadBudget budget(n * s.rows * s.columns);
  thread_local std::vector<std::int8_t> quantised;
  thread_local std::vector<float> rowScale;
  thread_local std::vector<float> product;
  quantised.resize(n * s.columns);
  rowScale.resize(n);
  quantiseRows(x, n, s.columns, quantised.data(), rowScale.data());
  std::int8_t *quantisedRows = quantised.data();
  // The kernel writes a dense [n × rows] block; y may be a strided view.
  float *out = y;
  if (ldy != s.rows) {
    product.resize(n * s.rows);
    out = product.data();
  }
  const auto rows = [&](std::size_t first, std::size_t count) {
    const auto plan = s.plan(count);
    const memory::desc sourceDesc({onednn::dim(count), onednn::dim(s.columns)}, Type::s8, Tag::ab);
    const memory::desc outDesc({onednn::dim(count), onednn::dim(s.rows)}, Type::f32, Tag::ab);
    onednn::execute(plan->prepared,
                    {{DNNL_ARG_SRC, memory(sourceDesc, onednn::cpu(), quantisedRows + first * s.columns)},
                     {DNNL_ARG_WEIGHTS, s.packed},
                     {DNNL_ARG_DST, memory(outDesc, onednn::cpu(), out + first * s.rows)}});
  };
  // Large products go out as blocks of rows that the cores take as they come free, each on
  // one thread (see onednn::kRowBlock).
  const std::size_t blocks = budget.parallel() ? (n + onednn::kRowBlock - 1) / onednn::kRowBlock : 1;
  if (blocks < 2) {
    rows(0, n);
  } else {
#pragma omp parallel for schedule(dynamic)
    for (std::size_t block = 0; block < blocks; ++block) {
      const std::size_t first = block * onednn::kRowBlock;
      rows(first, std::min(onednn::kRowBlock, n - first));
    }
  }
  // Thread-local buffers are named only outside the parallel loop: inside it they would be
  // each worker's own.
  const float *scaleOfRow = rowScale.data();
#pragma omp parallel for schedule(static)
  for (std::size_t i = 0; i < n; ++i) {
    const float *from = out + i * s.rows;
    float *to = y + i * ldy;
    const float r = 1.0f / scaleOfRow[i];
    if (bias != nullptr) {
      for (std::size_t j = 0; j < s.rows; ++j) {
        to[j] = from[j] * r + bias[j];
      }
    } else {
      for (std::size_t j = 0; j < s.rows; ++j) {
        to[j] = from[j] * r;
      }
    }
  }
}

} // namespace tovik::recognition::math
