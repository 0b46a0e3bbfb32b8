#pragma once

#include "common/error.hpp"
#include "recognition/decoding.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::recognition {

// The reference pipeline's transcription defaults.
struct TranscribeOptions {
  std::size_t beamSize = 5;
  std::size_t bestOf = 5;
  float patience = 1.0f;
  float lengthPenalty = 1.0f;
  std::vector<float> temperatures = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  float compressionRatioThreshold = 2.4f;
  float logProbThreshold = -1.0f;
  float noSpeechThreshold = 0.6f;
  bool conditionOnPreviousText = true;
  float promptResetOnTemperature = 0.5f;
  std::optional<std::size_t> maxNewTokens;
};

struct Segment {
  double start = 0;
  double end = 0;
  std::vector<int> tokens;
  std::string text;
};

struct Transcription {
  std::string language;
  std::vector<Segment> segments;
};

// Transcribes 16 kHz mono samples window by window: a language given, or detected from
// the first window on a multilingual model ("en" on an English-only one); each window
// decoded with temperature fallback, conditioned on the text so far, skipped when it
// holds no speech, and cut into segments at its timestamp pairs. Stops with
// `cancelledMessage` at the first window or decoding step after `cancelled` says so.
[[nodiscard]] Result<Transcription> transcribe(const DecodingContext &context, std::span<const float> samples16k,
                                               const std::optional<std::string> &language,
                                               const TranscribeOptions &options = {},
                                               const CancelCheck &cancelled = {});

// UTF-8 length of a text over its zlib-compressed length: high for repetitive text.
[[nodiscard]] double compressionRatio(std::string_view text);

struct SplitResult {
  std::vector<Segment> segments; // tokens and times; text left empty
  std::size_t seek = 0;          // where the next window starts, in frames
};

// Cuts one window's tokens at consecutive timestamp pairs; a window that ends inside a
// segment is resumed from that segment's last timestamp.
[[nodiscard]] SplitResult splitSegments(const SpecialTokens &special, const std::vector<int> &tokens, std::size_t seek,
                                        std::size_t segmentSize, double timeOffset);

} // namespace tovik::recognition
