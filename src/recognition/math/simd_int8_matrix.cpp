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
constexpr std::size_t kParallelWork = std::size_t{1} << 24U;
// Activation rows per task: tasks are small enough that a core slowed by other programs
// simply takes fewer of them, while the other core takes the rest.
constexpr std::size_t kTilesPerTask = 8;

} // namespace

SimdInt8Matrix::SimdInt8Matrix(std::span<const std::int8_t> values, std::span<const float> scales, std::size_t rows,
                               std::size_t columns)
    : path_(int8_kernels::pathFor(activeSimdLevel())), rows_(rows), columns_(columns), groups_((columns + 3) / 4) {
  const Layout layout = int8_kernels::layoutOf(path_);
  const std::size_t panelRows = layout.panelRows();
  panels_ = (rows + panelRows - 1) / panelRows;
  const std::size_t paddedRows = panels_ * panelRows;
  const std::size_t panelBytes = panelRows * groups_ * 4;
  packed_.assign(paddedRows * groups_ * 4, 0);
  correction_.assign(paddedRows, 0);
  inverseScales_.assign(paddedRows, 0.0f);
  for (std::size_t r = 0; r < rows; ++r) {
    // [panel][group][row in the panel][4]: the row's block and lane in order.
    std::int8_t *to = packed_.data() + (r / panelRows) * panelBytes + (r % panelRows) * 4;
    const std::int8_t *from = values.data() + r * columns;
    std::int32_t sum = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      to[(c / 4) * panelRows * 4 + c % 4] = from[c];
      sum += from[c];
    }
    correction_[r] = layout.activations == Layout::Activations::offsetUnsigned ? 128 * sum : 0;
    inverseScales_[r] = 1.0f / scales[r];
  }
}

std::size_t SimdInt8Matrix::bytes() const {
  return packed_.size() + correction_.size() * sizeof(std::int32_t) + inverseScales_.size() * sizeof(float);
}

namespace {

// Activation rows quantised per task of the parallel pass.
constexpr std::size_t kQuantisedRowsPerTask = 16;
// Below this many values the pass stays on the calling thread.
constexpr std::size_t kParallelValues = std::size_t{1} << 16U;

// Quantises rows of x (math/quantise.hpp) straight into the path's format, each row padded
// to `ldx` elements, and keeps 1 / scale per row: one pass, each row still in the
// first-level cache when it is converted.
void prepareActivations(Layout::Activations format, const float *x, std::size_t n, std::size_t columns, std::size_t ldx,
                        unsigned char *out, float *inverseScale) {
  const std::size_t tasks = (n + kQuantisedRowsPerTask - 1) / kQuantisedRowsPerTask;
  runTasks(tasks, n * columns >= kParallelValues, [&](std::size_t task) {
    thread_local std::vector<std::int8_t> row; // this worker's own
    row.resize(columns);
    const std::size_t last = std::min(n, (task + 1) * kQuantisedRowsPerTask);
    for (std::size_t i = task * kQuantisedRowsPerTask; i < last; ++i) {
      float scale = 1.0f;
      switch (format) {
      case Layout::Activations::offsetUnsigned: {
        auto *to = reinterpret_cast<std::int8_t *>(out + i * ldx);
        quantiseRows(x + i * columns, 1, columns, to, &scale);
        // q + 128 as an unsigned byte is q with its top bit flipped.
        auto *bytes = out + i * ldx;
#pragma omp simd
        for (std::size_t c = 0; c < columns; ++c) {
          bytes[c] = static_cast<unsigned char>(bytes[c] ^ 0x80U);
        }
        std::fill(bytes + columns, bytes + ldx, static_cast<unsigned char>(128));
        break;
      }
      case Layout::Activations::int16: {
        quantiseRows(x + i * columns, 1, columns, row.data(), &scale);
        auto *to = reinterpret_cast<std::int16_t *>(out) + i * ldx;
        std::copy_n(row.data(), columns, to);
        std::fill(to + columns, to + ldx, std::int16_t{0});
        break;
      }
      case Layout::Activations::int8: {
        auto *to = reinterpret_cast<std::int8_t *>(out + i * ldx);
        quantiseRows(x + i * columns, 1, columns, to, &scale);
        std::fill(to + columns, to + ldx, std::int8_t{0});
        break;
      }
      }
      inverseScale[i] = 1.0f / scale;
    }
  });
}

} // namespace

void SimdInt8Matrix::multiply(const float *x, std::size_t n, float *y, std::size_t ldy, const float *bias) const {
  if (n == 0 || rows_ == 0) {
    return;
  }
  const Layout layout = int8_kernels::layoutOf(path_);
  const std::size_t ldx = groups_ * 4;
  const std::size_t elementBytes = layout.activations == Layout::Activations::int16 ? 2 : 1;
  thread_local std::vector<unsigned char> prepared;
  thread_local std::vector<float> rowScale;
  prepared.resize(n * ldx * elementBytes);
  rowScale.resize(n);
  prepareActivations(layout.activations, x, n, columns_, ldx, prepared.data(), rowScale.data());
  const std::size_t panelRows = layout.panelRows();
  const std::size_t panelBytes = panelRows * groups_ * 4;
  // Depth slices of about equal size, none longer than the path's.
  const std::size_t slices = layout.depthGroups == 0 ? 1 : (groups_ + layout.depthGroups - 1) / layout.depthGroups;
  const std::size_t sliceGroups = (groups_ + slices - 1) / slices;
  const std::size_t taskRows = layout.activationRows * kTilesPerTask;
  const std::size_t rowTasks = (n + taskRows - 1) / taskRows;
  const std::size_t tasks = panels_ * rowTasks;
  const unsigned char *activations = prepared.data();
  const float *activationScale = rowScale.data();
  const bool parallel = n * rows_ * columns_ >= kParallelWork;
  // Thread-local buffers are named only outside the tasks: inside them they would be each
  // worker's own.
  runTasks(tasks, parallel, [&](std::size_t task) {
    thread_local std::vector<std::int32_t> carried; // this worker's own
    if (slices > 1) {
      carried.resize(taskRows * panelRows);
    }
    const std::size_t panel = task / rowTasks;
    const std::size_t firstRow = (task % rowTasks) * taskRows;
    const std::size_t lastRow = std::min(n, firstRow + taskRows);
    const std::size_t firstOutput = panel * panelRows;
    // Each slice of the panel serves all the task's rows before the next is read.
    for (std::size_t slice = 0; slice < slices; ++slice) {
      const std::size_t firstGroup = slice * sliceGroups;
      const std::size_t groups = std::min(sliceGroups, groups_ - firstGroup);
      for (std::size_t i = firstRow; i < lastRow; i += layout.activationRows) {
        const int8_kernels::Tile tile{activations + (i * ldx + firstGroup * 4) * elementBytes,
                                      ldx,
                                      std::min(layout.activationRows, lastRow - i),
                                      groups,
                                      packed_.data() + panel * panelBytes + firstGroup * panelRows * 4,
                                      correction_.data() + firstOutput,
                                      inverseScales_.data() + firstOutput,
                                      activationScale + i,
                                      bias != nullptr ? bias + firstOutput : nullptr,
                                      y + i * ldy + firstOutput,
                                      ldy,
                                      std::min(panelRows, rows_ - firstOutput),
                                      slices > 1 ? carried.data() + (i - firstRow) * panelRows : nullptr,
                                      slice == 0,
                                      slice + 1 == slices};
        int8_kernels::run(path_, tile);
      }
    }
  });
}

} // namespace tovik::recognition::math
