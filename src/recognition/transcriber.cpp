#include "recognition/transcriber.hpp"

#include "recognition/log_mel.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace tovik::recognition {

namespace {

constexpr double kSecondsPerFrame = static_cast<double>(kHopLength) / kSampleRate; // 0.01
constexpr double kTimePrecision = 0.02;                                            // one timestamp token
constexpr std::size_t kInputStride = 2;                                            // mel frames per encoder position

struct Attempt {
  GenerateResult result;
  double averageLogProb = 0;
  double compression = 0;
  float temperature = 0;
};

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

Result<Attempt> generateWithFallback(const DecodingContext &context, const CrossAttention &cross,
                                     const std::vector<int> &prompt, const TranscribeOptions &options,
                                     const CancelCheck &cancelled) {
  std::vector<Attempt> all;
  std::vector<Attempt> belowThreshold;
  float lastTemperature = 0;
  for (const float temperature : options.temperatures) {
    lastTemperature = temperature;
    GenerateOptions g;
    g.lengthPenalty = options.lengthPenalty;
    g.maxNewTokens = options.maxNewTokens;
    g.temperature = temperature;
    g.cancelled = cancelled;
    if (temperature > 0) {
      g.beamSize = 1;
      g.bestOf = options.bestOf;
    } else {
      g.beamSize = options.beamSize;
      g.patience = options.patience;
    }
    auto result = generate(context, cross, prompt, g);
    if (!result) {
      return result.error();
    }
    Attempt attempt;
    attempt.temperature = temperature;
    attempt.result = std::move(result).value();
    // The score is normalised by length; the average counts the end token too.
    const auto length = static_cast<double>(attempt.result.tokens.size());
    const double cumulative = attempt.result.score * std::pow(length, options.lengthPenalty);
    attempt.averageLogProb = cumulative / (length + 1);
    const std::string text = context.vocabulary.decodeText(attempt.result.tokens);
    attempt.compression = compressionRatio(trimmed(text));
    all.push_back(attempt);

    bool needsFallback = false;
    if (attempt.compression > options.compressionRatioThreshold) {
      needsFallback = true; // too repetitive
    } else {
      belowThreshold.push_back(attempt);
    }
    if (attempt.averageLogProb < options.logProbThreshold) {
      needsFallback = true;
    }
    if (attempt.result.noSpeechProb > options.noSpeechThreshold && attempt.averageLogProb < options.logProbThreshold) {
      needsFallback = false; // silence: nothing better will come
    }
    if (!needsFallback) {
      return attempt;
    }
  }
  const auto &pool = belowThreshold.empty() ? all : belowThreshold;
  Attempt best = *std::max_element(
      pool.begin(), pool.end(), [](const Attempt &a, const Attempt &b) { return a.averageLogProb < b.averageLogProb; });
  best.temperature = lastTemperature;
  return best;
}

} // namespace

double compressionRatio(std::string_view text) {
  if (text.empty()) {
    return 0.0;
  }
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> out(size);
  if (compress(out.data(), &size, reinterpret_cast<const Bytef *>(text.data()), static_cast<uLong>(text.size())) !=
      Z_OK) {
    return 0.0;
  }
  return static_cast<double>(text.size()) / static_cast<double>(size);
}

SplitResult splitSegments(const SpecialTokens &special, const std::vector<int> &tokens, std::size_t seek,
                          std::size_t segmentSize, double timeOffset) {
  const int begin = special.timestampBegin;
  const auto isStamp = [begin](int t) { return t >= begin; };
  SplitResult out;
  const bool singleTimestampEnding =
      tokens.size() >= 2 && !isStamp(tokens[tokens.size() - 2]) && isStamp(tokens.back());
  std::vector<std::size_t> slices;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (isStamp(tokens[i]) && isStamp(tokens[i - 1])) {
      slices.push_back(i);
    }
  }
  if (!slices.empty()) {
    if (singleTimestampEnding) {
      slices.push_back(tokens.size());
    }
    std::size_t last = 0;
    for (const std::size_t current : slices) {
      Segment s;
      s.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(last),
                      tokens.begin() + static_cast<std::ptrdiff_t>(current));
      s.start = timeOffset + (s.tokens.front() - begin) * kTimePrecision;
      s.end = timeOffset + (s.tokens.back() - begin) * kTimePrecision;
      out.segments.push_back(std::move(s));
      last = current;
    }
    if (singleTimestampEnding) {
      out.seek = seek + segmentSize;
    } else {
      const auto lastPosition = static_cast<std::size_t>(std::max(0, tokens[last - 1] - begin));
      out.seek = seek + lastPosition * kInputStride;
    }
    return out;
  }
  double duration = static_cast<double>(segmentSize) * kSecondsPerFrame;
  int lastStamp = -1;
  for (int t : tokens) {
    if (isStamp(t)) {
      lastStamp = t;
    }
  }
  if (lastStamp >= 0 && lastStamp != begin) {
    duration = (lastStamp - begin) * kTimePrecision;
  }
  Segment s;
  s.tokens = tokens;
  s.start = timeOffset;
  s.end = timeOffset + duration;
  out.segments.push_back(std::move(s));
  out.seek = seek + segmentSize;
  return out;
}

Result<Transcription> transcribe(const DecodingContext &context, std::span<const float> samples16k,
                                 const std::optional<std::string> &language, const TranscribeOptions &options,
                                 const CancelCheck &cancelled) {
  const auto &vocab = context.vocabulary;
  const auto &special = vocab.special();
  const WhisperModel &model = context.model;
  const bool multilingual = !context.config.langIds.empty();
  const LogMel mel = logMelSpectrogram(samples16k);
  const std::size_t contentFrames = mel.frames - 1;
  const std::size_t windowLength = 2 * model.dims().audioContext;
  // `take` frames from `offset`, then zeros up to the encoder's window.
  const auto window = [&mel, windowLength](std::size_t offset, std::size_t take) {
    std::vector<float> w = melWindow(mel, offset, windowLength);
    for (std::size_t m = 0; m < kMelBins; ++m) {
      std::fill(w.begin() + static_cast<std::ptrdiff_t>(m * windowLength + take),
                w.begin() + static_cast<std::ptrdiff_t>((m + 1) * windowLength), 0.0f);
    }
    return w;
  };

  Transcription out;
  std::optional<CrossAttention> firstCross;
  if (!multilingual) {
    out.language = "en";
  } else if (language) {
    out.language = *language;
  } else {
    firstCross = model.crossAttention(model.encode(window(0, std::min(windowLength, contentFrames))));
    auto detected = detectLanguage(context, *firstCross);
    if (!detected) {
      return detected.error();
    }
    out.language = detected.value();
  }
  std::vector<int> startSequence = {special.startOfTranscript};
  if (multilingual) {
    const auto token = vocab.languageToken(out.language);
    if (!token) {
      return Error{"the model does not know the language \"" + out.language + "\""};
    }
    startSequence.push_back(*token);
    startSequence.push_back(special.transcribe);
  }

  std::vector<int> allTokens;
  std::size_t promptResetSince = 0;
  std::size_t seek = 0;
  const std::size_t maxPrevious = model.dims().textContext / 2 - 1;
  while (seek < contentFrames) {
    if (cancelled && cancelled()) {
      return Error{kCancelledMessage};
    }
    const double timeOffset = static_cast<double>(seek) * kSecondsPerFrame;
    const std::size_t segmentSize = std::min(windowLength, contentFrames - seek);
    CrossAttention cross = seek == 0 && firstCross ? std::move(*firstCross)
                                                   : model.crossAttention(model.encode(window(seek, segmentSize)));
    firstCross.reset();

    std::vector<int> prompt;
    if (allTokens.size() > promptResetSince) {
      prompt.push_back(special.startOfPrevious);
      const std::size_t available = allTokens.size() - promptResetSince;
      const std::size_t take = std::min(available, maxPrevious);
      prompt.insert(prompt.end(), allTokens.end() - static_cast<std::ptrdiff_t>(take), allTokens.end());
    }
    prompt.insert(prompt.end(), startSequence.begin(), startSequence.end());

    auto attempt = generateWithFallback(context, cross, prompt, options, cancelled);
    if (!attempt) {
      return attempt.error();
    }
    if (attempt->result.noSpeechProb > options.noSpeechThreshold &&
        attempt->averageLogProb <= options.logProbThreshold) {
      seek += segmentSize; // no speech here
      continue;
    }
    const SplitResult split = splitSegments(special, attempt->result.tokens, seek, segmentSize, timeOffset);
    // A window that yields no progress would repeat forever; move past it.
    seek = split.seek > seek ? split.seek : seek + segmentSize;
    for (const Segment &piece : split.segments) {
      Segment segment = piece;
      segment.text = vocab.decodeText(segment.tokens);
      if (segment.start == segment.end || trimmed(segment.text).empty()) {
        continue;
      }
      allTokens.insert(allTokens.end(), segment.tokens.begin(), segment.tokens.end());
      out.segments.push_back(std::move(segment));
    }
    if (!options.conditionOnPreviousText || attempt->temperature > options.promptResetOnTemperature) {
      promptResetSince = allTokens.size();
    }
  }
  return out;
}

} // namespace tovik::recognition
