#pragma once

#include <cstddef>

// The engine's own float32 product kernels, one per instruction set, each compiled with
// its own per-function target so that one binary carries them all. A kernel computes a
// strip of C: up to `rows` (≤ rowsPerCall) rows by one panel of B, `width` columns wide:
// [k][width] values `ldb` apart, packed (with zeros past the last valid column) or read
// straight from B where its rows already lie that way.
namespace tovik::recognition::math::sgemm_kernels {

struct Strip {
  const float *a; // rows of A, `lda` apart, from the first column of this k range
  std::size_t lda;
  std::size_t rows;
  const float *b;  // the panel of B for this k range
  std::size_t ldb; // between the panel's rows
  std::size_t k;
  float alpha;
  float beta; // 0: C is written without being read
  float *c;
  std::size_t ldc;
  std::size_t columns; // valid columns of the panel
};

struct Kernel {
  std::size_t width;       // columns of a packed panel
  std::size_t rowsPerCall; // rows of A per call, at most
  void (*run)(const Strip &strip);
};

[[nodiscard]] Kernel avx512();
[[nodiscard]] Kernel avx2();
[[nodiscard]] Kernel sse2();

} // namespace tovik::recognition::math::sgemm_kernels
