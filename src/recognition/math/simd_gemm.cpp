#include "recognition/math/simd_gemm.hpp"

#include "recognition/math/sgemm_kernels.hpp"
#include "recognition/math/tasks.hpp"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace tovik::recognition::math {

namespace {

// Depth of one packed panel: at most 32 KiB of it (256 depths of 32 floats) and 256 depths
// stays in the first-level cache while a task's rows of A stream past it.
constexpr std::size_t kPanelBytes = std::size_t{32} << 10U;
constexpr std::size_t depthOf(std::size_t width) {
  const std::size_t depth = kPanelBytes / sizeof(float) / width / 16 * 16;
  return depth < 256 ? depth : 256;
}
// Rows of A per task, at most: with one depth slice of them (240 × 256 floats, 240 KiB) in
// the second-level cache, each row of A is read from memory once per slice however many
// panels of B the task covers, and each slice of a panel once per such block of rows.
// ref: https://www.cs.utexas.edu/~flame/pubs/GotoTOMS_final.pdf (mc × kc block of A in L2, kc × nr panel of B in L1)
constexpr std::size_t kBlockRows = 240;
// Tasks per product: enough for the cores to share them out as they come free.
constexpr std::size_t kWantedTasks = 64;
// About a millisecond of one core's work: below it a product stays on the calling thread.
constexpr std::size_t kParallelWork = std::size_t{1} << 24U;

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

// Four sums of 16 lanes each, [Σa, Σb, Σc, Σd] in the first four lanes, by a transposing
// tree: 12 instructions for four sums instead of a full reduction each. (Zero-masked forms,
// in 512-bit registers throughout: GCC 12 reports the undefined sources of the plain forms,
// and of its narrowing casts, as uninitialised.)
__attribute__((target("avx512f,avx512bw,avx512vl,fma"), always_inline)) inline __m512 sumFour(__m512 a, __m512 b,
                                                                                              __m512 c, __m512 d) {
  constexpr auto kAll = static_cast<__mmask16>(0xFFFFU);
  const __m512 ab = _mm512_add_ps(_mm512_maskz_unpacklo_ps(kAll, a, b), _mm512_maskz_unpackhi_ps(kAll, a, b));
  const __m512 cd = _mm512_add_ps(_mm512_maskz_unpacklo_ps(kAll, c, d), _mm512_maskz_unpackhi_ps(kAll, c, d));
  const __m512 lanes = _mm512_add_ps(_mm512_maskz_shuffle_ps(kAll, ab, cd, _MM_SHUFFLE(1, 0, 1, 0)),
                                     _mm512_maskz_shuffle_ps(kAll, ab, cd, _MM_SHUFFLE(3, 2, 3, 2)));
  const __m512 halves = _mm512_add_ps(lanes, _mm512_maskz_shuffle_f32x4(kAll, lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm512_add_ps(halves, _mm512_maskz_shuffle_f32x4(kAll, halves, halves, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Sixteen depths (or the masked ones) of the sums below.
template <std::size_t Rows>
__attribute__((target("avx512f,avx512bw,avx512vl,fma"), always_inline)) inline void
fewRowsStep(__m512 (&acc)[Rows][4], const float *a, std::size_t lda, const float *b0, const float *b1, const float *b2,
            const float *b3, __mmask16 mask) {
  const __m512 w0 = _mm512_maskz_loadu_ps(mask, b0);
  const __m512 w1 = _mm512_maskz_loadu_ps(mask, b1);
  const __m512 w2 = _mm512_maskz_loadu_ps(mask, b2);
  const __m512 w3 = _mm512_maskz_loadu_ps(mask, b3);
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    const __m512 x = _mm512_maskz_loadu_ps(mask, a + r * lda);
    acc[r][0] = _mm512_fmadd_ps(x, w0, acc[r][0]);
    acc[r][1] = _mm512_fmadd_ps(x, w1, acc[r][1]);
    acc[r][2] = _mm512_fmadd_ps(x, w2, acc[r][2]);
    acc[r][3] = _mm512_fmadd_ps(x, w3, acc[r][3]);
  }
}

// Up to six rows of A against four rows of B at a time: 24 sums in registers, each loaded
// vector of B serving every row of A and each of A four rows of B.
template <std::size_t Rows>
__attribute__((target("avx512f,avx512bw,avx512vl,fma"))) void
fewRowsBlockAvx512(std::size_t first, std::size_t last, std::size_t k, float alpha, const float *a, std::size_t lda,
                   const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  const std::size_t tail = k % 16;
  const auto tailMask = static_cast<__mmask16>((1U << tail) - 1U);
  for (std::size_t j = first; j < last; j += 4) {
    const std::size_t valid = std::min<std::size_t>(4, last - j);
    // Past the last row of B the kernel reads the last row again and stores nothing.
    const float *b0 = b + j * ldb;
    const float *b1 = b + (j + std::min<std::size_t>(1, valid - 1)) * ldb;
    const float *b2 = b + (j + std::min<std::size_t>(2, valid - 1)) * ldb;
    const float *b3 = b + (j + std::min<std::size_t>(3, valid - 1)) * ldb;
    __m512 acc[Rows][4];
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
      for (std::size_t q = 0; q < 4; ++q) {
        acc[r][q] = _mm512_setzero_ps();
      }
    }
    std::size_t p = 0;
    for (; p + 16 <= k; p += 16) {
      fewRowsStep<Rows>(acc, a + p, lda, b0 + p, b1 + p, b2 + p, b3 + p, static_cast<__mmask16>(0xFFFFU));
    }
    if (tail != 0) {
      fewRowsStep<Rows>(acc, a + p, lda, b0 + p, b1 + p, b2 + p, b3 + p, tailMask);
    }
    const auto storeMask = static_cast<__mmask16>((1U << valid) - 1U);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      float *out = c + r * ldc + j;
      __m512 v = _mm512_mul_ps(sumFour(acc[r][0], acc[r][1], acc[r][2], acc[r][3]), _mm512_set1_ps(alpha));
      if (beta != 0.0f) {
        v = _mm512_fmadd_ps(_mm512_set1_ps(beta), _mm512_maskz_loadu_ps(storeMask, out), v);
      }
      _mm512_mask_storeu_ps(out, storeMask, v);
    }
  }
}

void fewRowsAvx512(std::size_t m, std::size_t first, std::size_t last, std::size_t k, float alpha, const float *a,
                   std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  for (std::size_t i = 0; i < m; i += 6) {
    const float *rows = a + i * lda;
    float *out = c + i * ldc;
    switch (std::min<std::size_t>(6, m - i)) {
    case 1:
      fewRowsBlockAvx512<1>(first, last, k, alpha, rows, lda, b, ldb, beta, out, ldc);
      break;
    case 2:
      fewRowsBlockAvx512<2>(first, last, k, alpha, rows, lda, b, ldb, beta, out, ldc);
      break;
    case 3:
      fewRowsBlockAvx512<3>(first, last, k, alpha, rows, lda, b, ldb, beta, out, ldc);
      break;
    case 4:
      fewRowsBlockAvx512<4>(first, last, k, alpha, rows, lda, b, ldb, beta, out, ldc);
      break;
    case 5:
      fewRowsBlockAvx512<5>(first, last, k, alpha, rows, lda, b, ldb, beta, out, ldc);
      break;
    default:
      fewRowsBlockAvx512<6>(first, last, k, alpha, rows, lda, b, ldb, beta, out, ldc);
      break;
    }
  }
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
constexpr std::size_t kFewRows = 8;
// Rows of B per task of fewRows().
constexpr std::size_t kFewRowsBlock = 256;

void fewRowsProduct(SimdLevel level, std::size_t m, std::size_t n, std::size_t k, float alpha, const float *a,
                    std::size_t lda, const float *b, std::size_t ldb, float beta, float *c, std::size_t ldc) {
  const auto run = level >= SimdLevel::avx512 ? fewRowsAvx512 : level >= SimdLevel::avx2 ? fewRowsAvx2 : fewRowsSse2;
  const std::size_t blocks = (n + kFewRowsBlock - 1) / kFewRowsBlock;
  runTasks(blocks, m * n * k >= kParallelWork, [&](std::size_t block) {
    const std::size_t first = block * kFewRowsBlock;
    run(m, first, std::min(n, first + kFewRowsBlock), k, alpha, a, lda, b, ldb, beta, c, ldc);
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
  if (transposeB && m <= kFewRows) {
    fewRowsProduct(level, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return;
  }
  const sgemm_kernels::Kernel kernel = kernelFor(level);
  const std::size_t width = kernel.width;
  const std::size_t panels = (n + width - 1) / width;
  const std::size_t depthBlock = depthOf(width);
  const bool parallel = m * n * k >= kParallelWork;
  // B in panels of [k][width], packed once per product, each panel by one task: a panel
  // is then read by every block of rows. Full-width panels of an untransposed B are read
  // where they lie.
  const bool packAll = transposeB;
  const std::size_t packedPanels = packAll ? panels : (n % width != 0 ? 1 : 0);
  thread_local std::vector<float> packedB;
  packedB.resize(packedPanels * k * width);
  float *packed = packedB.data();
  runTasks(packedPanels, parallel, [&](std::size_t p) {
    const std::size_t panel = packAll ? p : panels - 1;
    packPanel(transposeB, b, ldb, n, panel * width, width, 0, k, packed + p * k * width);
  });
  const std::size_t strips = (m + kernel.rowsPerCall - 1) / kernel.rowsPerCall;
  const std::size_t stripsPerBlock = kBlockRows / kernel.rowsPerCall;
  const std::size_t rowBlocks = (strips + stripsPerBlock - 1) / stripsPerBlock;
  const std::size_t blockStrips = (strips + rowBlocks - 1) / rowBlocks;
  const std::size_t panelGroups = std::min(panels, std::max<std::size_t>(1, kWantedTasks / rowBlocks));
  const std::size_t groupPanels = (panels + panelGroups - 1) / panelGroups;
  const std::size_t tasks = rowBlocks * panelGroups;
  runTasks(tasks, parallel, [&](std::size_t task) {
    const std::size_t firstRow = (task / panelGroups) * blockStrips * kernel.rowsPerCall;
    const std::size_t lastRow = std::min(m, firstRow + blockStrips * kernel.rowsPerCall);
    const std::size_t firstPanel = (task % panelGroups) * groupPanels;
    const std::size_t lastPanel = std::min(panels, firstPanel + groupPanels);
    for (std::size_t depth = 0; depth < k; depth += depthBlock) {
      const std::size_t count = std::min(depthBlock, k - depth);
      for (std::size_t panel = firstPanel; panel < lastPanel; ++panel) {
        const std::size_t first = panel * width;
        const bool direct = !packAll && first + width <= n;
        const float *slice =
            direct ? b + depth * ldb + first : packed + (packAll ? panel : 0) * k * width + depth * width;
        const std::size_t ldp = direct ? ldb : width;
        for (std::size_t i = firstRow; i < lastRow; i += kernel.rowsPerCall) {
          kernel.run({a + i * lda + depth, lda, std::min(kernel.rowsPerCall, lastRow - i), slice, ldp, count, alpha,
                      depth == 0 ? beta : 1.0f, c + i * ldc + first, ldc, std::min(width, n - first)});
        }
      }
    }
  });
}

} // namespace tovik::recognition::math
