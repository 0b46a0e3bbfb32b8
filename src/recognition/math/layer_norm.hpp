#pragma once

#include <cstddef>

namespace tovik::recognition::math {

// y = (x − mean) / sqrt(var + epsilon) · gamma + beta for each of `rows` rows of `width`
// values; rows are spread over the cores when there are many.
void layerNorm(const float *x, std::size_t rows, std::size_t width, const float *gamma, const float *beta,
               float epsilon, float *y);

} // namespace tovik::recognition::math
