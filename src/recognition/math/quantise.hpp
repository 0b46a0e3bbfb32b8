#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::recognition::math {

// Symmetric per-row int8 quantisation of activations, the counterpart of the weights'
// own: row i becomes q · inverseScale[i] with q in [-127, 127], rounded half to even.
// Every build multiplies int8 weights by activations quantised this way, so results agree
// across platforms.
void quantiseRows(const float *x, std::size_t n, std::size_t columns, std::int8_t *q, float *inverseScale);

} // namespace tovik::recognition::math
