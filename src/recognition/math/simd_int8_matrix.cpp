#include "recognition/math/simd_int8_matrix.hpp"

#include "recognition/math/quantise.hpp"
#include "recognition/math/tasks.hpp"

#include <algorithm>

namespace tovik::recognition::math {

namespace {

using int8_kernels::Layout;

// About a millisecond of one core's work: below it a product stays on the calling thread
// (waking another core costs more than it saves, and on a busy machine it can wait a
// whole scheduler slice).
constexpr std::size_t parallelWork = std::size_t{1} << 24U;
// Activation rows per task: tasks are small enough that a core slowed by other programs
// simply takes fewer of them, while the other core takes the rest.
constexpr std::size_t tilesPerTask = 8;

} // namespace

SimdInt8Matrix::SimdInt8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows,
                               std::size_t columns)
    : path_(int8_kernels::pathFor(activeSimdLevel())), rows_(rows), columns_(columns), groups_((columns + 3) / 4) {
  const Layout layout = int8_kernels::layoutOf(path_);
  const std::size_t panelRows = layout.panelRows();
  panels_ = (rows + panelRows - 1) / panelRows;
  const std::size_t paddedRows = panels_ * panelRows;
  const std::size_t blockBytes = groups_ * layout.lanes * 4;
  packed_.assign(paddedRows * groups_ * 4, 0);
  correction_.assign(paddedRows, 0);
  inverseScales_.assign(paddedRows, 0.0f);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t block = r / layout.lanes;
    const std::size_t lane = r % layout.lanes;
    std::int8_t *to = packed_.data() + block * blockBytes + lane * 4;
    const std::int8_t *from = values.data() + r * columns;
    std::int32_t sum = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      to[(c / 4) * layout.lanes * 4 + c % 4] = from[c];
      sum += from[c];
    }
    correction_[r] = layout.activations == Layout::Activations::offsetUnsigned ? 128 * sum : 0;
    inverseScales_[r] = 1.0f / scales[r];
  }
}

std::size_t SimdInt8Matrix::bytes() const {
  return packed_.size() + correction_.size() * sizeof(std::int32_t) + inverseScales_.size() * sizeof(float);
}

void SimdInt8Matrix::multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const {
  if (n == 0 || rows_ == 0) {
    return;
  }
  const Layout layout = int8_kernels::layoutOf(path_);
  const std::size_t ldx = groups_ * 4;
  thread_local std::vector<std::int8_t> quantised;
  thread_local std::vector<float> rowScale;
  thread_local std::vector<unsigned char> prepared;
  quantised.resize(n * columns_);
  rowScale.resize(n);
  quantiseRows(x, n, columns_, quantised.data(), rowScale.data());
  for (float &s : rowScale) {
    s = 1.0f / s;
  }
  // The activations in the path's format, each row padded with zeros to whole groups.
  switch (layout.activations) {
  case Layout::Activations::offsetUnsigned:
    prepared.assign(n * ldx, 128);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t c = 0; c < columns_; ++c) {
        prepared[i * ldx + c] = static_cast<unsigned char>(quantised[i * columns_ + c] + 128);
      }
    }
    break;
  case Layout::Activations::int16: {
    prepared.assign(n * ldx * sizeof(std::int16_t), 0);
    auto *to = reinterpret_cast<std::int16_t *>(prepared.data());
    for (std::size_t i = 0; i < n; ++i) {
      std::copy_n(quantised.data() + i * columns_, columns_, to + i * ldx);
    }
    break;
  }
  case Layout::Activations::int8:
    prepared.assign(n * ldx, 0);
    for (std::size_t i = 0; i < n; ++i) {
      std::copy_n(quantised.data() + i * columns_, columns_,
                  reinterpret_cast<std::int8_t *>(prepared.data()) + i * ldx);
    }
    break;
  }
  const std::size_t elementBytes = layout.activations == Layout::Activations::int16 ? 2 : 1;
  const std::size_t panelRows = layout.panelRows();
  const std::size_t panelBytes = panelRows * groups_ * 4;
  const std::size_t taskRows = layout.activationRows * tilesPerTask;
  const std::size_t rowTasks = (n + taskRows - 1) / taskRows;
  const std::size_t tasks = panels_ * rowTasks;
  const unsigned char *activations = prepared.data();
  const float *activationScale = rowScale.data();
  const bool parallel = n * rows_ * columns_ >= parallelWork;
  // Thread-local buffers are named only outside the tasks: inside them they would be each
  // worker's own.
  runTasks(tasks, parallel, [&](std::size_t task) {
    const std::size_t panel = task / rowTasks;
    const std::size_t firstRow = (task % rowTasks) * taskRows;
    const std::size_t lastRow = std::min(n, firstRow + taskRows);
    const std::size_t firstOutput = panel * panelRows;
    for (std::size_t i = firstRow; i < lastRow; i += layout.activationRows) {
      const int8_kernels::Tile tile{activations + i * ldx * elementBytes,
                                    ldx,
                                    std::min(layout.activationRows, lastRow - i),
                                    groups_,
                                    packed_.data() + panel * panelBytes,
                                    correction_.data() + firstOutput,
                                    inverseScales_.data() + firstOutput,
                                    activationScale + i,
                                    bias != nullptr ? bias + firstOutput : nullptr,
                                    y + i * ldy + firstOutput,
                                    ldy,
                                    std::min(panelRows, rows_ - firstOutput)};
      int8_kernels::run(path_, tile);
    }
  });
}

} // namespace tovik::recognition::math
