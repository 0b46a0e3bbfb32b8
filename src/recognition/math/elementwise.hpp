#pragma once

#include <cstddef>

// The element-wise steps between the matrix products, on vectorised library kernels where
// the build has them (oneDNN on Linux) and plain loops elsewhere.
namespace tovik::recognition::math {

// x = x · Φ(x), the exact (erf) GELU of Whisper's layers.
void geluInPlace(float *x, std::size_t n);

// Each of `rows` rows of `columns` values becomes its softmax.
void softmaxRowsInPlace(float *x, std::size_t rows, std::size_t columns);

// x becomes its log-softmax; −∞ entries (ruled-out tokens) stay −∞. Not every entry may
// be −∞.
void logSoftmaxInPlace(float *x, std::size_t n);

} // namespace tovik::recognition::math
