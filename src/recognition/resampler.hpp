#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovik::recognition {

// Band-limited resampling: a Kaiser-windowed sinc whose cut-off sits just below the
// lower of the two Nyquist frequencies, so nothing above 8 kHz folds into the speech
// band when going down to 16 kHz. Equal rates return the input unchanged.
[[nodiscard]] std::vector<float> resample(std::span<const float> input, std::uint32_t fromRate, std::uint32_t toRate);

} // namespace tovik::recognition
