#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tovik::recognition {

inline constexpr std::size_t kSampleRate = 16000;
inline constexpr std::size_t kFftSize = 400;
inline constexpr std::size_t kHopLength = 160;
inline constexpr std::size_t kMelBins = 80;
inline constexpr std::size_t kWindowFrames = 3000; // 30 s

// Log-mel features of the whole input, laid out [kMelBins × frames].
struct LogMel {
  std::size_t frames = 0;
  std::vector<float> values;
};

// The Whisper front end: 160 zero samples appended, frames centred with reflect
// padding, periodic Hann window of 400 samples, hop 160, power spectrum, 80 Slaney mel
// bins, log10 clamped at 1e-10 and at (max − 8), then (x + 4) / 4. The last STFT frame
// is dropped, so there are samples / 160 + 1 frames.
[[nodiscard]] LogMel logMelSpectrogram(std::span<const float> samples16k);

// `count` frames from `offset`, [kMelBins × count]; frames past the end are 0 (padding in
// the log-mel domain).
[[nodiscard]] std::vector<float> melWindow(const LogMel &mel, std::size_t offset, std::size_t count = kWindowFrames);

// The Slaney-normalised mel filter bank, [kMelBins × (kFftSize / 2 + 1)].
[[nodiscard]] const std::vector<float> &melFilters();

} // namespace tovik::recognition
