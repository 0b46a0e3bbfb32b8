#include "recognition/math/elementwise.hpp"

#include "recognition/math/onednn.hpp"

namespace tovik::recognition::math {

namespace {
using dnnl::memory;
using Tag = memory::format_tag;
using Type = memory::data_type;
} // namespace

// Primitives of the same shape come back from oneDNN's primitive cache, so describing
// them per call costs little next to the work.
void geluInPlace(float *x, std::size_t n) {
  if (n == 0) {
    return;
  }
  const onednn::ThreadBudget budget(n * 16);
  const memory::desc data({onednn::dim(n)}, Type::f32, Tag::a);
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  const dnnl::eltwise_forward::primitive_desc pd(
      {dnnl::prop_kind::forward_inference, dnnl::algorithm::eltwise_gelu_erf, data, 0.0f, 0.0f}, attr,
      onednn::cpu());
  const memory values(data, onednn::cpu(), x);
  onednn::execute(dnnl::eltwise_forward(pd), pd.scratchpad_desc(), {{DNNL_ARG_SRC, values}, {DNNL_ARG_DST, values}});
}

void softmaxRowsInPlace(float *x, std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0) {
    return;
  }
  const onednn::ThreadBudget budget(rows * columns * 16);
  const memory::desc data({onednn::dim(rows), onednn::dim(columns)}, Type::f32, Tag::ab);
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  const dnnl::softmax_forward::primitive_desc pd({dnnl::prop_kind::forward_inference, data, 1}, attr, onednn::cpu());
  const memory values(data, onednn::cpu(), x);
  onednn::execute(dnnl::softmax_forward(pd), pd.scratchpad_desc(), {{DNNL_ARG_SRC, values}, {DNNL_ARG_DST, values}});
}

void logSoftmaxInPlace(float *x, std::size_t n) {
  if (n == 0) {
    return;
  }
  const onednn::ThreadBudget budget(n * 16);
  const memory::desc data({1, onednn::dim(n)}, Type::f32, Tag::ab);
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  const dnnl::logsoftmax_forward::primitive_desc pd({dnnl::prop_kind::forward_inference, data, 1}, attr,
                                                    onednn::cpu());
  const memory values(data, onednn::cpu(), x);
  onednn::execute(dnnl::logsoftmax_forward(pd), pd.scratchpad_desc(), {{DNNL_ARG_SRC, values}, {DNNL_ARG_DST, values}});
}

} // namespace tovik::recognition::math
