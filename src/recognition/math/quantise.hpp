#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::recognition::math {

// Symmetric per-row int8 quantisation, of weights at load and of activations before each
// int8 product: row i becomes q / scale[i] with scale = 127 / max|row| (1 for an all-zero
// row) and q in [-127, 127], rounded half to even. Every build quantises this way, so
// results agree across platforms.
// ref: https://github.com/OpenNMT/CTranslate2/blob/master/python/ctranslate2/specs/model_spec.py (int8
// quantization)
void quantiseRows(const float *x, std::size_t n, std::size_t columns, std::int8_t *q, float *scale);

} // namespace tovik::recognition::math
