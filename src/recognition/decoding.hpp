#pragma once

#include "common/error.hpp"
#include "recognition/vocabulary.hpp"
#include "recognition/whisper_config.hpp"
#include "recognition/whisper_model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovik::recognition {

// Asked between decoding steps: true once the answer is no longer wanted (the client left),
// and the work stops with an error instead of finishing for nobody.
using CancelCheck = std::function<bool()>;

// The error of work stopped by a CancelCheck.
inline constexpr const char *kCancelledMessage = "cancelled";

struct GenerateOptions {
  std::size_t beamSize = 5;
  float patience = 1.0f;
  float lengthPenalty = 1.0f;
  float temperature = 0.0f; // above 0: sampling, the best of `bestOf` draws
  std::size_t bestOf = 5;
  std::size_t maxInitialTimestampIndex = 50; // 1 s
  bool suppressBlank = true;
  std::optional<std::size_t> maxNewTokens;
  std::uint64_t seed = 0;
  CancelCheck cancelled;
};

struct GenerateResult {
  std::vector<int> tokens; // generated tokens, without end-of-text
  float score = 0;         // cumulative log-probability / length^lengthPenalty
  float cumulativeLogProb = 0;
  float noSpeechProb = 0;
};

// Everything a decoder needs from one loaded model, shared read-only by all requests.
struct DecodingContext {
  const WhisperModel &model;
  const Vocabulary &vocabulary;
  const WhisperConfig &config;
};

// Continues `prompt` (previous text, start of transcript, language, task and maybe
// no-timestamps) on one window's encoder output. Beam search at temperature 0,
// sampling above; suppressed tokens, blank suppression at the start and the timestamp
// rules (timestamps in pairs, never decreasing, the first one within 1 s, a timestamp
// forced when timestamps together are likelier than any text token) shape each step.
[[nodiscard]] Result<GenerateResult> generate(const DecodingContext &context, const CrossAttention &cross,
                                              std::span<const int> prompt, const GenerateOptions &options);

// The language code whose token the model finds likeliest after start-of-transcript.
[[nodiscard]] Result<std::string> detectLanguage(const DecodingContext &context, const CrossAttention &cross);

// The tokens never generated: the configured ones and the task/prompt specials.
[[nodiscard]] std::vector<int> suppressedTokens(const Vocabulary &vocabulary, const WhisperConfig &config);

} // namespace tovik::recognition
