// Speed of the engine on random weights of the real "base" shape (speed does not depend
// on the values): encoder per 30 s window, decoder step with 5 hypotheses, whole
// windows with a fixed number of decoded tokens, the voice-activity filter over 30 s, and
// peak memory. Prints figures only.
#include "recognition/decoding.hpp"
#include "recognition/log_mel.hpp"
#include "recognition/math/gemm.hpp"
#include "recognition/model_file.hpp"
#include "recognition/voice_activity.hpp"
#include "recognition/whisper_model.hpp"

#include "platform/memory.hpp"
#include "platform/self_path.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace tovik::recognition;

namespace {

constexpr std::size_t width = 512;
constexpr std::size_t layers = 6;
constexpr std::size_t heads = 8;
constexpr std::size_t vocab = 51865;
constexpr std::size_t decodedTokens = 50;

std::mt19937 rng(1);

void put(ModelFile &f, const std::string &name, std::vector<std::size_t> shape, float scale) {
  // float16, as the published models are stored, so loading does the same conversions.
  auto t = std::make_shared<Tensor>();
  t->shape = std::move(shape);
  t->type = DataType::float16;
  std::normal_distribution<float> dist(0.0f, scale);
  std::vector<std::uint16_t> values(t->elements());
  for (auto &v : values) {
    v = floatToHalf(dist(rng));
  }
  t->bytes.resize(values.size() * 2);
  std::memcpy(t->bytes.data(), values.data(), t->bytes.size());
  f.tensors[name] = std::move(t);
}

void putLinear(ModelFile &f, const std::string &p, std::size_t rows, std::size_t cols) {
  put(f, p + "/weight", {rows, cols}, 1.0f / std::sqrt(static_cast<float>(cols)));
  put(f, p + "/bias", {rows}, 0.1f);
}

void putNorm(ModelFile &f, const std::string &p) {
  put(f, p + "/gamma", {width}, 0.1f);
  put(f, p + "/beta", {width}, 0.1f);
}

ModelFile baseShapedModel() {
  ModelFile f;
  f.binaryVersion = 6;
  f.spec = "WhisperSpec";
  put(f, "encoder/conv1/weight", {width, 80, 3}, 0.06f);
  put(f, "encoder/conv1/bias", {width}, 0.1f);
  put(f, "encoder/conv2/weight", {width, width, 3}, 0.025f);
  put(f, "encoder/conv2/bias", {width}, 0.1f);
  put(f, "encoder/position_encodings/encodings", {1500, width}, 0.5f);
  put(f, "decoder/embeddings/weight", {vocab, width}, 0.25f);
  put(f, "decoder/position_encodings/encodings", {448, width}, 1.0f);
  for (std::size_t i = 0; i < layers; ++i) {
    const std::string e = "encoder/layer_" + std::to_string(i) + "/";
    putNorm(f, e + "self_attention/layer_norm");
    putLinear(f, e + "self_attention/linear_0", 3 * width, width);
    putLinear(f, e + "self_attention/linear_1", width, width);
    putNorm(f, e + "ffn/layer_norm");
    putLinear(f, e + "ffn/linear_0", 4 * width, width);
    putLinear(f, e + "ffn/linear_1", width, 4 * width);
    const std::string d = "decoder/layer_" + std::to_string(i) + "/";
    putNorm(f, d + "self_attention/layer_norm");
    putLinear(f, d + "self_attention/linear_0", 3 * width, width);
    putLinear(f, d + "self_attention/linear_1", width, width);
    putNorm(f, d + "attention/layer_norm");
    putLinear(f, d + "attention/linear_0", width, width);
    putLinear(f, d + "attention/linear_1", 2 * width, width);
    putLinear(f, d + "attention/linear_2", width, width);
    putNorm(f, d + "ffn/layer_norm");
    putLinear(f, d + "ffn/linear_0", 4 * width, width);
    putLinear(f, d + "ffn/linear_1", width, 4 * width);
  }
  putNorm(f, "encoder/layer_norm");
  putNorm(f, "decoder/layer_norm");
  return f;
}

Vocabulary baseVocabulary() {
  std::string lines;
  for (std::size_t i = 0; i < 50257; ++i) {
    lines.append("t").append(std::to_string(i)).append("\n");
  }
  lines += "<|endoftext|>\n<|startoftranscript|>\n";
  for (int i = 0; i < 99; ++i) {
    lines.append("<|l").append(std::to_string(i)).append("|>\n");
  }
  lines += "<|translate|>\n<|transcribe|>\n<|startoflm|>\n<|startofprev|>\n<|nocaptions|>\n<|notimestamps|>\n";
  for (int i = 0; i <= 1500; ++i) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "<|%.2f|>", i * 0.02);
    lines.append(stamp).append(i < 1500 ? "\n" : "");
  }
  return Vocabulary::fromLines(lines).value();
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// This machine's speed varies from run to run: the best run shows what the code can do,
// the median what to expect.
std::pair<double, double> bestAndMedian(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return {runs.front(), runs[runs.size() / 2]};
}

double statusMegabytes(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
  }
  return -1;
}

// Lets the next VmHWM reading show the peak from here on.
// ref: https://docs.kernel.org/filesystems/proc.html (clear_refs, 5 resets the peak RSS)
void resetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// One compute type, in a process of its own so that its memory figures are its own.
void measure(ComputeType type) {
  const Vocabulary vocabulary = baseVocabulary();
  WhisperConfig config;
  std::shared_ptr<const WhisperModel> model;
  {
    const ModelFile file = baseShapedModel();
    const double fileMegabytes = statusMegabytes("VmRSS:");
    const auto loadStart = std::chrono::steady_clock::now();
    model = WhisperModel::load(file, type).value();
    std::printf("\n[%s] load %.2f s, weights %.1f MB (model file %.0f MB in memory while loading)\n",
                computeTypeName(type), seconds(loadStart), static_cast<double>(model->weightBytes()) / 1e6,
                fileMegabytes);
  }
  tovik::platform::returnFreedMemory();
  std::printf("resident after loading: %.0f MB (anonymous %.0f MB, files %.0f MB)\n", statusMegabytes("VmRSS:"), statusMegabytes("RssAnon:"), statusMegabytes("RssFile:"));
  resetPeakMemory();
  {
    std::vector<float> window(80 * 3000, 0.1f);
    std::vector<float> encoded = model->encode(window); // warm-up: kernels are generated on first use
    std::vector<double> encoderRuns;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      encoded = model->encode(window);
      encoderRuns.push_back(seconds(start));
    }
    const auto [encoderBest, encoderMedian] = bestAndMedian(encoderRuns);
    // The base encoder does about 87 GFLOP per 30 s window (two per multiply-add over its
    // convolutions, projections and attention across 1500 positions).
    std::printf("encoder per 30 s window: best %.3f s (%.0f GFLOP/s), median %.3f s\n", encoderBest,
                87.0 / encoderBest, encoderMedian);

    // Its own scope: the whole-window runs below build their own encoder output and caches.
    {
      const auto cross = model->crossAttention(encoded);
      std::vector<DecoderCache> caches(5, model->newCache());
      std::vector<DecoderCache *> pointers;
      for (auto &c : caches) {
        pointers.push_back(&c);
      }
      const std::vector<int> prompt(5 * 3, 50258);
      (void)model->decode(cross, pointers, prompt, 3).value();
      std::vector<float> logits(5 * vocab);
      std::vector<double> stepRuns;
      for (int s = 0; s < 60; ++s) {
        const std::vector<int> tokens(5, 1000 + s);
        const auto start = std::chrono::steady_clock::now();
        auto hidden = model->decode(cross, pointers, tokens, 1).value();
        model->logits(hidden.data(), 5, logits.data());
        stepRuns.push_back(seconds(start));
      }
      const auto [stepBest, stepMedian] = bestAndMedian(stepRuns);
      std::printf("decoder step, beam 5 (with logits): median %.2f ms (%.0f steps/s), best %.2f ms\n",
                  stepMedian * 1000, 1.0 / stepMedian, stepBest * 1000);
    }
    encoded = {};

    const DecodingContext context{*model, vocabulary, config};
    for (const double audioSeconds : {5.0, 30.0}) {
      std::vector<float> audio(static_cast<std::size_t>(audioSeconds * 16000));
      for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f);
      }
      const auto start = std::chrono::steady_clock::now();
      const LogMel mel = logMelSpectrogram(audio);
      const auto windowCross = model->crossAttention(model->encode(melWindow(mel, 0)));
      GenerateOptions options;
      options.maxNewTokens = decodedTokens;
      const std::vector<int> notimestamps = {vocabulary.special().startOfTranscript, 50259,
                                             vocabulary.special().transcribe, vocabulary.special().noTimestamps};
      // End-of-text never wins on random weights: exactly `decodedTokens` are decoded.
      const auto result = generate(context, windowCross, notimestamps, options).value();
      std::printf("%2.0f s of audio, beam 5, %zu tokens: %.2f s\n", audioSeconds, result.tokens.size(), seconds(start));
    }
  }
  std::printf("peak memory with the model loaded (after loading, file released): %.0f MB\n",
              statusMegabytes("VmHWM:"));
}

void measureVoiceActivity() {
  if (auto self = tovik::platform::currentExecutablePath()) {
    if (auto vad = VoiceActivityModel::load(self->parent_path() / vadModelFileName)) {
      std::vector<float> audio(30 * 16000);
      for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f);
      }
      const auto start = std::chrono::steady_clock::now();
      const auto probabilities = vad.value()->probabilities(audio);
      std::printf("\nvoice-activity filter over 30 s (%zu windows): %.1f ms\n", probabilities.size(),
                  seconds(start) * 1000);
    } else {
      std::printf("\nvoice-activity filter: %s\n", vad.error().message.c_str());
    }
  }
}

} // namespace

int main() {
  std::printf("matrix library: %s, hardware threads: %u\n", math::gemmLibrary(), std::thread::hardware_concurrency());
  std::fflush(stdout);
  for (const ComputeType type : {ComputeType::int8, ComputeType::float32}) {
    const pid_t child = fork();
    if (child == 0) {
      measure(type);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  measureVoiceActivity();
  return 0;
}
