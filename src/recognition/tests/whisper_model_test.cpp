#include "recognition/linear_weight.hpp"
#include "recognition/log_mel.hpp"
#include "recognition/wav_reader.hpp"
#include "recognition/whisper_model.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tovik::recognition {
namespace {

using testing::fixturePath;
using testing::loadArray;

std::shared_ptr<const WhisperModel> loadTiny(const std::string &folder, ComputeType type) {
  auto file = readModelFile(fixturePath(folder) / "model.bin");
  EXPECT_TRUE(file.ok()) << file.error().message;
  if (!file) {
    return nullptr;
  }
  auto model = WhisperModel::load(file.value(), type);
  EXPECT_TRUE(model.ok()) << model.error().message;
  return model ? model.value() : nullptr;
}

// Largest difference relative to the reference's own scale.
float relativeError(const std::vector<float> &actual, const std::vector<float> &expected) {
  float scale = 0;
  for (float v : expected) {
    scale = std::max(scale, std::abs(v));
  }
  return testing::maxAbsDiff(actual, expected) / std::max(scale, 1.0f);
}

float meanRelativeError(const std::vector<float> &actual, const std::vector<float> &expected) {
  float scale = 1.0f;
  double sum = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    scale = std::max(scale, std::abs(expected[i]));
    sum += std::abs(static_cast<double>(actual.at(i)) - expected[i]);
  }
  return static_cast<float>(sum / static_cast<double>(std::max<std::size_t>(1, expected.size()))) / scale;
}

// How far a result may be from the float64 reference. int8 products quantise their
// activations per row from float32 values: now and then a value a hair from a rounding
// boundary lands on the other side than in the reference, and attention spreads that
// step over every position, so int8 gets a looser maximum but must stay close on average.
struct Tolerance {
  float max;
  float mean;
};

void expectClose(const std::vector<float> &actual, const std::vector<float> &wanted, Tolerance tolerance,
                 const std::string &where) {
  EXPECT_LT(relativeError(actual, wanted), tolerance.max) << where;
  EXPECT_LT(meanRelativeError(actual, wanted), tolerance.mean) << where;
}

class ForwardPass : public ::testing::TestWithParam<ComputeType> {};

TEST_P(ForwardPass, MatchesTheReferenceWithAKeyValueCache) {
  const ComputeType type = GetParam();
  const std::string suffix = computeTypeName(type) == std::string("int8") ? "int8" : "float32";
  const auto model = loadTiny("tiny", type);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->dims().model, 64U);
  EXPECT_EQ(model->dims().encoderLayers, 2U);
  EXPECT_EQ(model->dims().decoderHeads, 4U);
  EXPECT_EQ(model->dims().vocabulary, 51865U);

  auto audio = readWavFile(fixturePath("speech.wav"));
  ASSERT_TRUE(audio.ok());
  const auto window = melWindow(logMelSpectrogram(audio->samples), 0);
  const auto encoded = model->encode(window);
  // float32 against float64: a few parts in ten thousand.
  const bool int8 = type == ComputeType::int8;
  const Tolerance encoderTolerance = int8 ? Tolerance{5e-2f, 1e-3f} : Tolerance{2e-4f, 2e-5f};
  const Tolerance logitTolerance = int8 ? Tolerance{5e-2f, 3e-3f} : Tolerance{5e-4f, 5e-5f};
  expectClose(encoded, loadArray("encoder_" + suffix).values, encoderTolerance, "encoder");

  const auto tokensArray = loadArray("forward_tokens");
  std::vector<int> tokens;
  for (float t : tokensArray.values) {
    tokens.push_back(static_cast<int>(t));
  }
  const auto expected = loadArray("logits_" + suffix);
  const std::size_t vocab = model->dims().vocabulary;
  const auto cross = model->crossAttention(encoded);

  // Two hypotheses in one batch: the prompt at once, then one token per step.
  DecoderCache first = model->newCache();
  DecoderCache second = model->newCache();
  DecoderCache *caches[] = {&first, &second};
  const std::size_t promptLength = 4;
  std::vector<int> batch;
  for (int copy = 0; copy < 2; ++copy) {
    batch.insert(batch.end(), tokens.begin(), tokens.begin() + promptLength);
  }
  auto hidden = model->decode(cross, caches, batch, promptLength);
  ASSERT_TRUE(hidden.ok()) << hidden.error().message;
  std::vector<float> logits(2 * promptLength * vocab);
  model->logits(hidden->data(), 2 * promptLength, logits.data());
  for (std::size_t copy = 0; copy < 2; ++copy) {
    for (std::size_t i = 0; i < promptLength; ++i) {
      const std::vector<float> actual(logits.begin() + static_cast<std::ptrdiff_t>((copy * promptLength + i) * vocab),
                                      logits.begin() +
                                          static_cast<std::ptrdiff_t>((copy * promptLength + i + 1) * vocab));
      const std::vector<float> wanted(expected.values.begin() + static_cast<std::ptrdiff_t>(i * vocab),
                                      expected.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * vocab));
      expectClose(actual, wanted, logitTolerance, "prompt position " + std::to_string(i));
    }
  }
  for (std::size_t i = promptLength; i < tokens.size(); ++i) {
    const int step[] = {tokens[i], tokens[i]};
    hidden = model->decode(cross, caches, step, 1);
    ASSERT_TRUE(hidden.ok()) << hidden.error().message;
    std::vector<float> stepLogits(2 * vocab);
    model->logits(hidden->data(), 2, stepLogits.data());
    const std::vector<float> wanted(expected.values.begin() + static_cast<std::ptrdiff_t>(i * vocab),
                                    expected.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * vocab));
    for (std::size_t copy = 0; copy < 2; ++copy) {
      const std::vector<float> actual(stepLogits.begin() + static_cast<std::ptrdiff_t>(copy * vocab),
                                      stepLogits.begin() + static_cast<std::ptrdiff_t>((copy + 1) * vocab));
      expectClose(actual, wanted, logitTolerance, "step " + std::to_string(i));
    }
  }
  EXPECT_EQ(first.length, tokens.size());
}

INSTANTIATE_TEST_SUITE_P(ComputeTypes, ForwardPass, ::testing::Values(ComputeType::float32, ComputeType::int8),
                         [](const auto &param) { return std::string(computeTypeName(param.param)); });

TEST(WhisperModelLoad, KeepsAnInt8FileAsItIsAndRefusesOtherModels) {
  const auto english = loadTiny("tiny.en", ComputeType::int8);
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->dims().vocabulary, 51864U);
  // Kept quantised: well under float32's size, although the embedding table, nearly all of
  // this tiny model, is held twice (packed for the output product, rows for token lookup).
  const auto asFloat = loadTiny("tiny.en", ComputeType::float32);
  ASSERT_NE(asFloat, nullptr);
  EXPECT_LT(english->weightBytes() * 5, asFloat->weightBytes() * 3);

  ModelFile other;
  other.spec = "TransformerSpec";
  auto refused = WhisperModel::load(other, ComputeType::int8);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "model is not a whisper model (spec \"TransformerSpec\")");
  ModelFile empty;
  empty.spec = "WhisperSpec";
  refused = WhisperModel::load(empty, ComputeType::int8);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "model has no tensor encoder/conv1/weight");
}

TEST(WhisperModelLoad, ParsesComputeTypes) {
  EXPECT_EQ(parseComputeType("int8").value(), ComputeType::int8);
  EXPECT_EQ(parseComputeType("int8_float32").value(), ComputeType::int8);
  EXPECT_EQ(parseComputeType("float16").value(), ComputeType::float16);
  EXPECT_EQ(parseComputeType("float32").value(), ComputeType::float32);
  const auto bad = parseComputeType("int4");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "unsupported compute type \"int4\" (int8, float16 or float32)");
}

TEST(WhisperModelLoad, DecodingPastTheTextContextFails) {
  const auto model = loadTiny("tiny", ComputeType::float32);
  ASSERT_NE(model, nullptr);
  const std::vector<float> encoded(model->dims().audioContext * model->dims().model, 0.1f);
  const auto cross = model->crossAttention(encoded);
  DecoderCache cache = model->newCache();
  cache.length = model->dims().textContext;
  for (auto &k : cache.keys) {
    k.resize(cache.length * model->dims().model);
  }
  for (auto &v : cache.values) {
    v.resize(cache.length * model->dims().model);
  }
  DecoderCache *caches[] = {&cache};
  const int token[] = {1};
  auto hidden = model->decode(cross, caches, token, 1);
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error().message, "decoded text is longer than the model's 448 positions");
}

} // namespace
} // namespace tovik::recognition
