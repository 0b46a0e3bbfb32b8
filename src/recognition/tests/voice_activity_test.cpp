#include "recognition/decoding.hpp"
#include "recognition/voice_activity.hpp"
#include "recognition/whisper_backend.hpp"

#include "fixtures.hpp"

#include "platform/self_path.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
  static const auto kLoaded = [] {
    auto self = platform::currentExecutablePath();
    EXPECT_TRUE(self.ok());
    return VoiceActivityModel::load(self.value().parent_path() / kVadModelFileName);
  }();
  EXPECT_TRUE(kLoaded.ok()) << kLoaded.error().message;
  return kLoaded.ok() ? kLoaded.value() : nullptr;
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
    ASSERT_EQ(actual.size(), samples.size() / kVadWindow + 1);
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
  const std::size_t slack = 6 * kVadWindow; // the model reacts within a few windows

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
      {"quiet at the end closes the speech where it began", {{20, 0.9f}, {30, 0.1f}}, 0, {{0, 20 * 512 + 6400}}},
      {"quiet at the end shorter than the pad keeps the input", {{20, 0.9f}, {5, 0.1f}}, 0, {{0, 25 * 512}}},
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
    const std::size_t samples = c.samples ? c.samples : probs.size() * kVadWindow;
    EXPECT_EQ(speechSpans(probs, samples), c.expected);
  }
  // Two segments closer than twice the pad (minimum silence lowered to show it).
  VadOptions shortSilence;
  shortSilence.minSilenceMs = 100; // 1600 samples, 4 windows
  std::vector<float> probs(20, 0.9f);
  probs.insert(probs.end(), 10, 0.1f);
  probs.insert(probs.end(), 20, 0.9f);
  probs.insert(probs.end(), 30, 0.0f);
  const auto spans = speechSpans(probs, probs.size() * kVadWindow, shortSilence);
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

// A 16 kHz mono 16-bit WAV, as the page uploads.
std::filesystem::path writePcmWav(const std::string &name, const std::vector<float> &samples) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tovik-vad-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
  std::string data;
  for (const float x : samples) {
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
    data.append(reinterpret_cast<const char *>(&v), 2);
  }
  const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
  const auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
  std::ofstream out(path, std::ios::binary);
  out << "RIFF" << u32(static_cast<std::uint32_t>(36 + data.size())) << "WAVEfmt " << u32(16) << u16(1) << u16(1)
      << u32(16000) << u32(32000) << u16(2) << u16(16) << "data" << u32(static_cast<std::uint32_t>(data.size()))
      << data;
  return path;
}

// A microphone's quiet: faint noise, the same every run.
std::vector<float> quiet(std::size_t count, std::uint32_t seed) {
  std::vector<float> out(count);
  for (float &x : out) {
    seed = seed * 1664525u + 1013904223u;
    x = (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.004f;
  }
  return out;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto &part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Dictation ends its upload a moment into the speaker's pause instead of at the end of the
// whole pause, so it can transcribe while the pause is still counted. The quiet it leaves out
// is quiet the filter drops anyway: the speech the decoder gets, and so the words, are the
// same as for the recording with the whole pause.
TEST(VoiceActivity, QuietAfterTheSpeechPastThePadChangesNeitherTheSpeechNorTheWords) {
  TranscribeOptions quick;
  quick.maxNewTokens = 4;
  quick.temperatures = {0.0f};
  quick.beamSize = 2;
  const auto speech = readSamples("speech.f32");
  ASSERT_FALSE(speech.empty());
  const auto withPause = joined({speech, quiet(11200, 1)});     // 0.7 s into the pause
  const auto wholePause = joined({withPause, quiet(48000, 2)}); // 3 s more
  const auto speechOf = [](const std::vector<float> &samples) {
    return collectSpeech(samples, speechSpans(model()->probabilities(samples), samples.size()));
  };
  EXPECT_EQ(speechOf(withPause), speechOf(wholePause));

  auto loaded = loadWhisperModel(testing::fixturePath("tiny"), "int8", quick, model());
  ASSERT_TRUE(loaded.ok());
  const auto early = writePcmWav("early.wav", withPause);
  const auto whole = writePcmWav("whole.wav", wholePause);
  auto earlyWords = loaded.value()->transcribe(early, std::string("de"));
  auto wholeWords = loaded.value()->transcribe(whole, std::string("de"));
  ASSERT_TRUE(earlyWords.ok() && wholeWords.ok());
  EXPECT_FALSE(wholeWords.value().empty());
  EXPECT_EQ(earlyWords.value(), wholeWords.value());
  std::filesystem::remove(early);
  std::filesystem::remove(whole);
}

// An answer nobody waits for stops at the next decoding step, and the model serves the
// next request as before.
TEST(VoiceActivity, ACancelledTranscriptionStopsAndTheModelGoesOn) {
  TranscribeOptions quick;
  quick.maxNewTokens = 8;
  quick.temperatures = {0.0f};
  quick.beamSize = 2;
  auto loaded = loadWhisperModel(testing::fixturePath("tiny"), "int8", quick, model());
  ASSERT_TRUE(loaded.ok());
  const auto file = writePcmWav("cancel.wav", joined({readSamples("speech.f32"), quiet(16000, 3)}));
  int asked = 0;
  auto stopped = loaded.value()->transcribe(file, std::string("de"), [&asked] { return ++asked > 3; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, kCancelledMessage);
  EXPECT_EQ(asked, 4); // stopped at the first step after the check said so
  auto again = loaded.value()->transcribe(file, std::string("de"));
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_FALSE(again.value().empty());
  std::filesystem::remove(file);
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
