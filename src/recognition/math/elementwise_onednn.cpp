#include "recognition/math/elementwise.hpp"

#include "recognition/math/onednn.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tovik::recognition::math {

namespace {

using dnnl::memory;
using Tag = memory::format_tag;
using Type = memory::data_type;

enum class Kind { gelu, softmax, logSoftmax };

// The decoder runs the same few shapes dozens of times per token; describing a primitive
// costs tens of microseconds even when oneDNN's own cache then finds it, so each thread
// keeps the ones it has used.
constexpr std::size_t kEptPrimitives = 16;

struct Kept {
  Kind kind;
  std::size_t rows;
  std::size_t columns;
  onednn::Prepared prepared;
};

onednn::Prepared describe(Kind kind, const memory::desc &data) {
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  const auto inference = dnnl::prop_kind::forward_inference;
  switch (kind) {
  case Kind::gelu: {
    const dnnl::eltwise_forward::primitive_desc pd({inference, dnnl::algorithm::eltwise_gelu_erf, data, 0.0f, 0.0f},
                                                   attr, onednn::cpu());
    return {dnnl::eltwise_forward(pd), pd.scratchpad_desc()};
  }
  case Kind::softmax: {
    const dnnl::softmax_forward::primitive_desc pd({inference, data, 1}, attr, onednn::cpu());
    return {dnnl::softmax_forward(pd), pd.scratchpad_desc()};
  }
  case Kind::logSoftmax: {
    const dnnl::logsoftmax_forward::primitive_desc pd({inference, data, 1}, attr, onednn::cpu());
    return {dnnl::logsoftmax_forward(pd), pd.scratchpad_desc()};
  }
  }
  std::abort();
}

// Runs `kind` in place over [rows × columns] values, rows on their own (softmaxes) or all
// as one (GELU).
void runInPlace(Kind kind, float *x, std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0) {
    return;
  }
  // Elements cost far more than a multiply-add: weigh them so that only large arrays
  // wake the other threads. The budget depends on the shape alone, like the kept
  // primitive made under it.
  const onednn::ThreadBudget budget(rows * columns * 16);
  const memory::desc data({onednn::dim(rows), onednn::dim(columns)}, Type::f32, Tag::ab);
  thread_local std::vector<Kept> kept;
  auto found = std::find_if(kept.begin(), kept.end(),
                            [&](const Kept &k) { return k.kind == kind && k.rows == rows && k.columns == columns; });
  if (found == kept.end()) {
    if (kept.size() == kEptPrimitives) {
      kept.erase(kept.begin());
    }
    kept.push_back({kind, rows, columns, describe(kind, data)});
    found = kept.end() - 1;
  }
  const memory values(data, onednn::cpu(), x);
  onednn::execute(found->prepared, {{DNNL_ARG_SRC, values}, {DNNL_ARG_DST, values}});
}

} // namespace

void geluInPlace(float *x, std::size_t n) {
  runInPlace(Kind::gelu, x, 1, n);
}

void softmaxRowsInPlace(float *x, std::size_t rows, std::size_t columns) {
  runInPlace(Kind::softmax, x, rows, columns);
}

void logSoftmaxInPlace(float *x, std::size_t n) {
  runInPlace(Kind::logSoftmax, x, 1, n);
}

} // namespace tovik::recognition::math
