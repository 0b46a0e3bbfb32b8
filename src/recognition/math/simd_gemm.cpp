#include "recognition/math/simd_gemm.hpp"

#include "recognition/math/sgemm_kernels.hpp"
#include "recognition/math/tasks.hpp"

#include <algorithm>
#include <vector>

namespace tovik::recognition::math {

namespace {

// Depth of one packed panel: 256 × 32 floats (32 KiB) stay in the first-level cache
// while a task's rows of A stream past them.
constexpr std::size_t depthBlock = 256;
// Tasks per product: enough for the cores to share them out as they come free, few
// enough that each packed panel of B serves many rows of A (packing is a transposition
// and costs as much as a few strips of arithmetic).
constexpr std::size_t wantedTasks = 64;
// About a millisecond of one core's work: below it a product stays on the calling thread.
constexpr std::size_t parallelWork = std::size_t{1} << 24U;

sgemm_kernels::Kernel kernelFor(SimdLevel level) {
  if (level >= SimdLevel::avx512) {
    return sgemm_kernels::avx512();
  }
  if (level >= SimdLevel::avx2) {
    return sgemm_kernels::avx2();
  }
  return sgemm_kernels::sse2();
}

// Columns [first, first + width) of op(b) for depths [depth, depth + count), as
// [count][width] with zeros past column n.
void packPanel(bool transposeB, const float *b, std::size_t ldb, std::size_t n, std::size_t first, std::size_t width,
               std::size_t depth, std::size_t count, float *out) {
  const std::size_t valid = std::min(width, n - first);
  if (transposeB) {
    std::fill(out, out + count * width, 0.0f);
    for (std::size_t j = 0; j < valid; ++j) {
      const float *column = b + (first + j) * ldb + depth;
      for (std::size_t p = 0; p < count; ++p) {
        out[p * width + j] = column[p];
      }
    }
    return;
  }
  for (std::size_t p = 0; p < count; ++p) {
    const float *row = b + (depth + p) * ldb + first;
    float *to = out + p * width;
    std::copy_n(row, valid, to);
    std::fill(to + valid, to + width, 0.0f);
  }
}

// A few rows of A against a transposed B (the decoder's products with stored weights): each
// row of B is read once, straight from where it lies, instead of being packed for reuse
// that a handful of rows would not repay.
[[gnu::always_inline]] inline void fewRowsLoop(std::size_t m, std::size_t first, std::size_t last, std::size_t k,
                                               float alpha, const float *a, std::size_t lda, const float *b,
                                               std::size_t ldb, float beta, float *c, std::size_t ldc) {
  for (std::size_t j = first; j < last; ++j) {
    const float *row = b + j * ldb;
    for (std::size_t i = 0; i < m; ++i) {
      const float *x = a + i * lda;
      float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
      for (std::size_t p = 0; p < k; ++p) {
        sum += x[p] * row[p];
      }
      float &out = c[i * ldc + j];
      out = beta != 0.0f ? alpha * sum + beta * out : alpha * sum;
    }
  }
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void
fewRowsAvx512(std::size_t m, std::size_t first, std::size_t last, std::size_t k, float alpha, const float *a,
              std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  fewRowsLoop(m, first, last, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
__attribute__((target("avx2,fma"))) void fewRowsAvx2(std::size_t m, std::size_t first, std::size_t last, std::size_t k,
                                                     float alpha, const float *a, std::size_t lda, const float *b,
                                                     std::size_t ldb, float beta, float *c, std::size_t ldc) {
  fewRowsLoop(m, first, last, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void fewRowsSse2(std::size_t m, std::size_t first, std::size_t last, std::size_t k, float alpha, const float *a,
                 std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  fewRowsLoop(m, first, last, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

// Rows of A up to which fewRows() beats packing.
constexpr std::size_t fewRows = 8;
// Rows of B per task of fewRows().
constexpr std::size_t fewRowsBlock = 256;

void fewRowsProduct(SimdLevel level, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a,
                    std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  const auto run = level >= SimdLevel::avx512 ? fewRowsAvx512 : level >= SimdLevel::avx2 ? fewRowsAvx2 : fewRowsSse2;
  const std::size_t blocks = (n + fewRowsBlock - 1) / fewRowsBlock;
  runTasks(blocks, m * n * k >= parallelWork, [&](std::size_t block) {
    const std::size_t first = block * fewRowsBlock;
    run(m, first, std::min(n, first + fewRowsBlock), k, alpha, a, lda, b, ldb, beta, c, ldc);
  });
}

} // namespace

const char *simdGemmKernel(SimdLevel level) {
  if (level >= SimdLevel::avx512) {
    return "avx512";
  }
  return level >= SimdLevel::avx2 ? "avx2-fma" : "sse2";
}

void simdGemm(bool transposeB, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a,
              std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  if (m == 0 || n == 0) {
    return;
  }
  if (k == 0) {
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        c[i * ldc + j] = beta != 0.0f ? beta * c[i * ldc + j] : 0.0f;
      }
    }
    return;
  }
  const SimdLevel level = activeSimdLevel();
  if (transposeB && m <= fewRows) {
    fewRowsProduct(level, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return;
  }
  const sgemm_kernels::Kernel kernel = kernelFor(level);
  const std::size_t panels = (n + kernel.width - 1) / kernel.width;
  const std::size_t strips = (m + kernel.rowsPerCall - 1) / kernel.rowsPerCall;
  const std::size_t rowTasks = std::min(strips, std::max<std::size_t>(1, wantedTasks / panels));
  const std::size_t taskRows = (strips + rowTasks - 1) / rowTasks * kernel.rowsPerCall;
  const std::size_t tasks = panels * rowTasks;
  const bool parallel = m * n * k >= parallelWork;
  runTasks(tasks, parallel, [&](std::size_t task) {
    thread_local std::vector<float> packed; // this worker's own
    packed.resize(depthBlock * kernel.width);
    const std::size_t first = (task / rowTasks) * kernel.width;
    const std::size_t firstRow = (task % rowTasks) * taskRows;
    const std::size_t lastRow = std::min(m, firstRow + taskRows);
    // A full-width panel of an untransposed B is read where it lies; others are packed.
    const bool direct = !transposeB && first + kernel.width <= n;
    for (std::size_t depth = 0; depth < k; depth += depthBlock) {
      const std::size_t count = std::min(depthBlock, k - depth);
      const float *panel = b + depth * ldb + first;
      std::size_t ldp = ldb;
      if (!direct) {
        packPanel(transposeB, b, ldb, n, first, kernel.width, depth, count, packed.data());
        panel = packed.data();
        ldp = kernel.width;
      }
      for (std::size_t i = firstRow; i < lastRow; i += kernel.rowsPerCall) {
        kernel.run({a + i * lda + depth, lda, std::min(kernel.rowsPerCall, lastRow - i), panel, ldp, count, alpha,
                    depth == 0 ? beta : 1.0f, c + i * ldc + first, ldc, std::min(kernel.width, n - first)});
      }
    }
  });
}

} // namespace tovik::recognition::math
