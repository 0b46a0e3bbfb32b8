#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

// The voice-activity filter run before recognition: the Silero v5 model (16 kHz branch)
// and the speech-segment rules of the reference transcription pipeline. Whisper invents
// text on silence; dropping non-speech first is what keeps it from doing so.
namespace tovik::recognition {

inline constexpr std::size_t kVadWindow = 512; // samples per probability at 16 kHz
inline constexpr std::size_t kVadContext = 64; // samples of the previous window fed with each window
inline const char *const kVadModelFileName = "silero_vad_v5.bin";

struct VadOptions {
  float threshold = 0.5f;
  float negThreshold = 0.35f; // threshold − 0.15
  std::size_t minSpeechMs = 0;
  std::size_t minSilenceMs = 2000;
  std::size_t speechPadMs = 400;
  // No maximum speech length: segments are never cut for length.
};

// A half-open range of samples.
struct SpeechSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const SpeechSpan &, const SpeechSpan &) = default;
};

class VoiceActivityModel {
public:
  // Reads the weight file made from the published ONNX model at build time.
  [[nodiscard]] static Result<std::shared_ptr<const VoiceActivityModel>> load(const std::filesystem::path &file);

  // Speech probability of every 512-sample window of the 16 kHz input, padded with zeros
  // up to whole windows (a whole window of zeros when already whole, as the reference
  // does). The recurrent state and 64 samples of context carry across the input.
  [[nodiscard]] std::vector<float> probabilities(std::span<const float> samples16k) const;

  struct Conv {
    std::size_t out = 0, in = 0, kernel = 0;
    std::vector<float> weight; // [out × in × kernel]
    std::vector<float> bias;   // [out]
  };

private:
  VoiceActivityModel() = default;

  std::vector<float> basis_; // [258 × 256]: 129 cosine rows, then 129 sine rows
  Conv encoder_[4];
  std::vector<float> weightIh_, weightHh_, biasIh_, biasHh_; // LSTM cell, gates i, f, g, o
  std::vector<float> outWeight_;
  float outBias_ = 0;
};

// Speech segments from the per-window probabilities: entered at `threshold`, left after
// `minSilenceMs` below `negThreshold`, padded by `speechPadMs` (half the gap when two
// segments are closer than twice the pad), clipped to the input length.
[[nodiscard]] std::vector<SpeechSpan> speechSpans(std::span<const float> probabilities, std::size_t sampleCount,
                                                  const VadOptions &options = {});

// The samples of the spans, joined in order.
[[nodiscard]] std::vector<float> collectSpeech(std::span<const float> samples16k, std::span<const SpeechSpan> spans);

} // namespace tovik::recognition
