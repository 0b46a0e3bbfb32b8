#include "recognition/decoding.hpp"
#include "recognition/log_mel.hpp"
#include "recognition/transcriber.hpp"
#include "recognition/wav_reader.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tovik::recognition {
namespace {

using testing::fixturePath;
using testing::loadArray;

std::vector<int> ints(const std::string &name) {
  std::vector<int> out;
  for (float v : loadArray(name).values) {
    out.push_back(static_cast<int>(v));
  }
  return out;
}

// The tiny multilingual model with everything decoding needs, loaded once.
struct Tiny {
  std::shared_ptr<const WhisperModel> model;
  Vocabulary vocabulary;
  WhisperConfig config;

  static const Tiny &get(const std::string &folder = "tiny") {
    static std::map<std::string, Tiny> loaded;
    auto it = loaded.find(folder);
    if (it == loaded.end()) {
      Tiny t;
      auto file = readModelFile(fixturePath(folder) / "model.bin");
      EXPECT_TRUE(file.ok()) << file.error().message;
      t.model = WhisperModel::load(file.value(), ComputeType::float32).value();
      t.vocabulary = Vocabulary::readFromModelFolder(fixturePath(folder)).value();
      t.config = readWhisperConfig(fixturePath(folder) / "config.json").value();
      it = loaded.emplace(folder, std::move(t)).first;
    }
    return it->second;
  }
  [[nodiscard]] DecodingContext context() const { return {*model, vocabulary, config}; }
};

const CrossAttention &speechWindow() {
  static const CrossAttention kCross = [] {
    const Tiny &t = Tiny::get();
    auto audio = readWavFile(fixturePath("speech.wav")).value();
    return t.model->crossAttention(t.model->encode(melWindow(logMelSpectrogram(audio.samples), 0)));
  }();
  return kCross;
}

TEST(Decoding, GreedyAndBeamSearchMatchTheReference) {
  const Tiny &t = Tiny::get();
  struct Case {
    const char *name;
    std::size_t beam;
  };
  for (const Case c : {Case{"greedy", 1}, Case{"beam", 5}, Case{"beam_previous", 5}, Case{"beam_notimestamps", 5}}) {
    const std::string prefix = std::string("decode_") + c.name;
    GenerateOptions options;
    options.beamSize = c.beam;
    options.maxNewTokens = 12;
    const auto prompt = ints(prefix + "_prompt");
    auto result = generate(t.context(), speechWindow(), prompt, options);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->tokens, ints(prefix + "_tokens")) << c.name;
    const auto scores = loadArray(prefix + "_scores").values;
    EXPECT_NEAR(result->score, scores[0], 1e-3) << c.name;
    EXPECT_NEAR(result->cumulativeLogProb, scores[1], 1e-2) << c.name;
    EXPECT_NEAR(result->noSpeechProb, scores[2], std::max(1e-9, 1e-3 * static_cast<double>(scores[2]))) << c.name;
  }
}

TEST(Decoding, DetectsTheLanguageTheReferenceDetects) {
  const Tiny &t = Tiny::get();
  auto language = detectLanguage(t.context(), speechWindow());
  ASSERT_TRUE(language.ok()) << language.error().message;
  const int expected = ints("detected_language").front();
  EXPECT_EQ("<|" + language.value() + "|>", t.vocabulary.token(expected));
}

TEST(Decoding, SamplingIsRepeatableAndKeepsTheTimestampRules) {
  const Tiny &t = Tiny::get();
  const auto &special = t.vocabulary.special();
  GenerateOptions options;
  options.temperature = 0.8f;
  options.bestOf = 2;
  options.maxNewTokens = 8;
  options.seed = 42;
  const std::vector<int> prompt = {special.startOfTranscript, t.vocabulary.languageToken("de").value(),
                                   special.transcribe};
  auto first = generate(t.context(), speechWindow(), prompt, options);
  auto second = generate(t.context(), speechWindow(), prompt, options);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->tokens, second->tokens);
  ASSERT_FALSE(first->tokens.empty());
  EXPECT_GE(first->tokens.front(), special.timestampBegin);
  EXPECT_LE(first->tokens.front(), special.timestampBegin + 50);
  int lastStamp = special.timestampBegin;
  for (int token : first->tokens) {
    EXPECT_NE(token, special.noTimestamps);
    if (token >= special.timestampBegin) {
      EXPECT_GE(token, lastStamp);
      lastStamp = token;
    }
  }
}

TEST(Transcriber, SplitsSegmentsAtTimestampPairs) {
  SpecialTokens s;
  s.timestampBegin = 1000;
  s.endOfText = 900;
  const int t0 = 1000;
  struct Case {
    const char *name;
    std::vector<int> tokens;
    std::vector<std::pair<double, double>> times;
    std::size_t seek;
  };
  const Case cases[] = {
      // <0.00> a b <1.00><1.00> c <2.00> | ends on one timestamp: the whole window is done
      {"closed", {t0, 1, 2, t0 + 50, t0 + 50, 3, t0 + 100}, {{10.0, 11.0}, {11.0, 12.0}}, 500 + 3000},
      // the last segment never closes: resume at its opening timestamp (1.00 s = 100 frames)
      {"open end", {t0, 1, t0 + 50, t0 + 50, 3, 4}, {{10.0, 11.0}}, 500 + 100},
      // no pair at all: one segment up to the last timestamp
      {"no pair", {t0 + 10, 1, 2, t0 + 150}, {{10.0, 13.0}}, 500 + 3000},
      // no timestamps: one segment over the whole window
      {"plain", {1, 2, 3}, {{10.0, 40.0}}, 500 + 3000},
  };
  for (const auto &c : cases) {
    const auto split = splitSegments(s, c.tokens, 500, 3000, 10.0);
    ASSERT_EQ(split.segments.size(), c.times.size()) << c.name;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_NEAR(split.segments[i].start, c.times[i].first, 1e-9) << c.name;
      EXPECT_NEAR(split.segments[i].end, c.times[i].second, 1e-9) << c.name;
    }
    EXPECT_EQ(split.seek, c.seek) << c.name;
  }
}

TEST(Transcriber, CompressionRatioIsZlibs) {
  // Figures from Python's zlib.compress at its default level.
  EXPECT_NEAR(compressionRatio("hello world hello world hello world"), 35.0 / 23.0, 1e-9);
  EXPECT_NEAR(compressionRatio("Ein kurzer Satz ohne Wiederholung."), 34.0 / 42.0, 1e-9);
  std::string repeated;
  for (int i = 0; i < 40; ++i) {
    repeated += "la ";
  }
  EXPECT_NEAR(compressionRatio(repeated), 120.0 / 14.0, 1e-9);
}

TEST(Transcriber, TranscribesWithAGivenOrDetectedLanguage) {
  auto audio = readWavFile(fixturePath("speech.wav")).value();
  TranscribeOptions options;
  options.maxNewTokens = 6;
  options.temperatures = {0.0f, 0.5f};
  options.bestOf = 2;
  options.beamSize = 2;
  struct Case {
    const char *folder;
    std::optional<std::string> language;
    const char *expected;
  };
  const int detected = ints("detected_language").front();
  const std::string detectedCode = Tiny::get().vocabulary.token(detected).substr(2, 2);
  for (const Case &c :
       {Case{"tiny", std::nullopt, detectedCode.c_str()}, Case{"tiny", "de", "de"}, Case{"tiny.en", "de", "en"}}) {
    const Tiny &t = Tiny::get(c.folder);
    auto result = transcribe(t.context(), audio.samples, c.language, options);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->language, c.expected) << c.folder;
    double previousEnd = 0;
    for (const auto &segment : result->segments) {
      EXPECT_FALSE(segment.text.empty());
      EXPECT_GE(segment.start, 0.0);
      EXPECT_LT(segment.start, segment.end);
      EXPECT_LE(segment.end, 30.0);
      EXPECT_GE(segment.end, previousEnd - 30.0);
      previousEnd = segment.end;
    }
  }
  const Tiny &t = Tiny::get();
  auto unknown = transcribe(t.context(), audio.samples, std::string("xx"), options);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "the model does not know the language \"xx\"");
}

} // namespace
} // namespace tovik::recognition
