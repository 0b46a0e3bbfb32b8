#include "recognition/voice_activity.hpp"
#include "recognition/whisper_backend.hpp"

#include "fixtures.hpp"

#include "platform/self_path.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tovik::recognition {
namespace {

std::filesystem::path vadFixture(const std::string &name) {
  return testing::fixturePath("vad") / name;
}

std::vector<float> readSamples(const std::string &name) {
  std::ifstream in(vadFixture(name), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::vector<float> referenceProbabilities(const std::string &name) {
  std::ifstream in(vadFixture("probabilities.json"));
  const auto all = nlohmann::json::parse(in, nullptr, false);
  if (all.is_discarded() || !all.contains(name)) {
    ADD_FAILURE() << "no reference probabilities for " << name;
    return {};
  }
  return all[name].get<std::vector<float>>();
}

std::shared_ptr<const VoiceActivityModel> model() {
  static const auto loaded = [] {
    auto self = platform::currentExecutablePath();
    EXPECT_TRUE(self.ok());
    return VoiceActivityModel::load(self.value().parent_path() / vadModelFileName);
  }();
  EXPECT_TRUE(loaded.ok()) << loaded.error().message;
  return loaded.ok() ? loaded.value() : nullptr;
}

// The port against ONNX Runtime evaluating the published file, window by window.
TEST(VoiceActivity, ProbabilitiesMatchTheOnnxModel) {
  auto vad = model();
  ASSERT_TRUE(vad);
  for (const std::string name : {"speech.f32", "silence.f32", "noise.f32", "speech_gap_speech.f32"}) {
    SCOPED_TRACE(name);
    const auto samples = readSamples(name);
    ASSERT_FALSE(samples.empty());
    const auto expected = referenceProbabilities(name);
    const auto actual = vad->probabilities(samples);
    ASSERT_EQ(actual.size(), samples.size() / vadWindow + 1);
    EXPECT_LT(testing::maxAbsDiff(actual, expected), 1e-4f);
  }
}

TEST(VoiceActivity, SilenceAndNoiseHoldNoSpeech) {
  auto vad = model();
  ASSERT_TRUE(vad);
  for (const std::string name : {"silence.f32", "noise.f32"}) {
    const auto samples = readSamples(name);
    EXPECT_TRUE(speechSpans(vad->probabilities(samples), samples.size()).empty()) << name;
  }
  EXPECT_TRUE(speechSpans(vad->probabilities({}), 0).empty());
}

// Speech, 3 s of silence, the same speech: two segments, each padded by 400 ms around
// the speech it holds, since the silence outlasts the 2 s minimum.
TEST(VoiceActivity, ALongSilenceSplitsSpeechInTwo) {
  auto vad = model();
  ASSERT_TRUE(vad);
  const auto speech = readSamples("speech.f32");
  const auto samples = readSamples("speech_gap_speech.f32");
  const auto audible = [](float s) { return std::abs(s) > 0.02f; };
  const std::size_t onset =
      static_cast<std::size_t>(std::find_if(speech.begin(), speech.end(), audible) - speech.begin());
  const std::size_t offset =
      speech.size() - static_cast<std::size_t>(std::find_if(speech.rbegin(), speech.rend(), audible) - speech.rbegin());
  const std::size_t second = speech.size() + 3 * 16000;
  const std::size_t pad = 6400;
  const std::size_t slack = 6 * vadWindow; // the model reacts within a few windows

  const auto spans = speechSpans(vad->probabilities(samples), samples.size());
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_LE(spans[0].start, onset > pad ? onset - pad + slack : slack);
  EXPECT_GE(spans[0].start + slack, onset > pad ? onset - pad : 0);
  EXPECT_GE(spans[0].end, offset + pad - slack);
  EXPECT_LE(spans[0].end, offset + pad + slack);
  EXPECT_LE(spans[1].start, second + onset - pad + slack);
  EXPECT_GE(spans[1].start + slack, second + onset - pad);
  EXPECT_EQ(spans[1].end, samples.size()); // speech padding clipped at the end of the input

  const auto kept = collectSpeech(samples, spans);
  EXPECT_EQ(kept.size(), spans[0].end - spans[0].start + spans[1].end - spans[1].start);
  EXPECT_TRUE(
      std::equal(kept.begin(), kept.begin() + 100, samples.begin() + static_cast<std::ptrdiff_t>(spans[0].start)));
}

// The segment rules on probabilities chosen to hit each of them; a window is 512
// samples, the pad 6400 and the minimum silence 32000 (62.5 windows).
TEST(VoiceActivity, SegmentRules) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::size_t, float>> runs; // (windows, probability)
    std::size_t samples;                             // 0: exactly the windows
    std::vector<SpeechSpan> expected;
  };
  const std::vector<Case> cases = {
      {"nothing reaches the threshold", {{100, 0.49f}}, 0, {}},
      {"speech to the end is closed at the input length", {{20, 0.1f}, {30, 0.9f}}, 0, {{20 * 512 - 6400, 50 * 512}}},
      {"padding stops at the start", {{5, 0.1f}, {10, 0.9f}, {100, 0.0f}}, 0, {{0, 15 * 512 + 6400}}},
      {"between the two thresholds speech goes on", {{20, 0.9f}, {100, 0.4f}, {100, 0.0f}}, 0, {{0, 120 * 512 + 6400}}},
      {"a silence shorter than the minimum is bridged",
       {{20, 0.9f}, {62, 0.1f}, {20, 0.9f}, {100, 0.0f}},
       0,
       {{0, 102 * 512 + 6400}}},
      {"a silence of the minimum splits, each side padded",
       {{20, 0.9f}, {80, 0.1f}, {20, 0.9f}, {100, 0.0f}},
       0,
       {{0, 20 * 512 + 6400}, {100 * 512 - 6400, 120 * 512 + 6400}}},
      {"speech in the padded last window ends at the input",
       {{40, 0.0f}, {1, 0.9f}},
       40 * 512 + 100,
       {{40 * 512 - 6400, 40 * 512 + 100}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> probs;
    for (const auto &[n, p] : c.runs) {
      probs.insert(probs.end(), n, p);
    }
    const std::size_t samples = c.samples ? c.samples : probs.size() * vadWindow;
    EXPECT_EQ(speechSpans(probs, samples), c.expected);
  }
  // Two segments closer than twice the pad (minimum silence lowered to show it).
  VadOptions shortSilence;
  shortSilence.minSilenceMs = 100; // 1600 samples, 4 windows
  std::vector<float> probs(20, 0.9f);
  probs.insert(probs.end(), 10, 0.1f);
  probs.insert(probs.end(), 20, 0.9f);
  probs.insert(probs.end(), 30, 0.0f);
  const auto spans = speechSpans(probs, probs.size() * vadWindow, shortSilence);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (SpeechSpan{0, 20 * 512 + 2560}));
  EXPECT_EQ(spans[1], (SpeechSpan{30 * 512 - 2560, 50 * 512 + 6400}));
}

// The filter in the path the helper uses: silence never reaches the decoder, speech does.
TEST(VoiceActivity, FiltersWhatTheSpeechModelTranscribes) {
  TranscribeOptions quick;
  quick.maxNewTokens = 4;
  quick.temperatures = {0.0f};
  quick.beamSize = 2;
  auto filtered = loadWhisperModel(testing::fixturePath("tiny"), "int8", quick, model());
  auto unfiltered = loadWhisperModel(testing::fixturePath("tiny"), "int8", quick);
  ASSERT_TRUE(filtered.ok() && unfiltered.ok());
  const auto silence = testing::fixturePath("silence.wav");
  auto withFilter = filtered.value()->transcribe(silence, std::string("de"));
  ASSERT_TRUE(withFilter.ok()) << withFilter.error().message;
  EXPECT_TRUE(withFilter.value().empty());
  auto withoutFilter = unfiltered.value()->transcribe(silence, std::string("de"));
  ASSERT_TRUE(withoutFilter.ok()) << withoutFilter.error().message;
  EXPECT_FALSE(withoutFilter.value().empty()); // random weights invent text on silence
  auto speech = filtered.value()->transcribe(vadFixture("speech.wav"), std::string("de"));
  ASSERT_TRUE(speech.ok()) << speech.error().message;
  EXPECT_FALSE(speech.value().empty());
}

TEST(VoiceActivity, RefusesABadWeightFile) {
  const auto bad = testing::fixturePath("vad") / "speech.wav";
  auto loaded = VoiceActivityModel::load(bad);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "voice-activity model: not a version 1 weight file");
  auto missing = VoiceActivityModel::load(testing::fixturePath("vad") / "none.bin");
  ASSERT_FALSE(missing.ok());
}

} // namespace
} // namespace tovik::recognition
