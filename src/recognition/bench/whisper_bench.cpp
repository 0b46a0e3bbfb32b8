// Speed of the engine on random weights of the real "base" shape (speed does not depend
// on the values): encoder per 30 s window (idle, and with another program keeping one
// core busy), decoder step with 5 hypotheses, whole windows with a fixed number of
// decoded tokens, the products on their own (oneDNN against the engine's own kernels
// where the build has both), the voice-activity filter over 30 s, and memory: loading
// the model from a file as the helper does. Prints figures only; runs on Linux and, from
// the Windows build, under Wine.
//
//   recognition_bench              every compute type, each in a process of its own
//   recognition_bench int8|float32 one compute type in this process
//   recognition_bench products      the products table alone
#include "recognition/decoding.hpp"
#include "recognition/log_mel.hpp"
#include "recognition/math/gemm.hpp"
#include "recognition/math/int8_matrix.hpp"
#include "recognition/math/quantise.hpp"
#include "recognition/math/simd_gemm.hpp"
#include "recognition/math/simd_int8_matrix.hpp"
#include "recognition/math/simd_level.hpp"
#include "recognition/math/tasks.hpp"
#include "recognition/model_file.hpp"
#include "recognition/voice_activity.hpp"
#include "recognition/whisper_model.hpp"

#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/self_path.hpp"
#include "platform/temp_dir.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

using namespace tovik::recognition;

namespace {

constexpr std::size_t kWidth = 512;
constexpr std::size_t kLayers = 6;
constexpr std::size_t kVocab = 51865;
constexpr std::size_t kDecodedTokens = 50;

std::mt19937 rng(1);

// Writes a model file in the converter's binary format (version 6), one tensor at a
// time, so the benchmark loads it the way the helper loads a downloaded model.
class ModelWriter {
public:
  explicit ModelWriter(const std::filesystem::path &file) : out_(file, std::ios::binary) {}

  void header(std::uint32_t tensors) {
    put<std::uint32_t>(6);
    str("WhisperSpec");
    put<std::uint32_t>(3);
    put<std::uint32_t>(tensors);
  }

  // float16, as the published models are stored, so loading does the same conversions.
  void tensor(const std::string &name, const std::vector<std::size_t> &shape, float scale) {
    str(name);
    put<std::uint8_t>(static_cast<std::uint8_t>(shape.size()));
    std::size_t n = 1;
    for (const auto d : shape) {
      put<std::uint32_t>(static_cast<std::uint32_t>(d));
      n *= d;
    }
    put<std::uint8_t>(static_cast<std::uint8_t>(DataType::float16));
    put<std::uint32_t>(static_cast<std::uint32_t>(n * 2));
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<std::uint16_t> values(n);
    for (auto &v : values) {
      v = floatToHalf(dist(rng));
    }
    out_.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(n * 2));
  }

  void finish() {
    put<std::uint32_t>(0); // no aliases
    out_.flush();
  }

private:
  template <typename T> void put(T value) { out_.write(reinterpret_cast<const char *>(&value), sizeof value); }
  void str(const std::string &s) {
    put<std::uint16_t>(static_cast<std::uint16_t>(s.size() + 1));
    out_.write(s.c_str(), static_cast<std::streamsize>(s.size() + 1));
  }

  std::ofstream out_;
};

struct Planned {
  std::string name;
  std::vector<std::size_t> shape;
  float scale;
};

std::vector<Planned> baseShapedTensors() {
  std::vector<Planned> t;
  const auto linear = [&](const std::string &p, std::size_t rows, std::size_t cols) {
    t.push_back({p + "/weight", {rows, cols}, 1.0f / std::sqrt(static_cast<float>(cols))});
    t.push_back({p + "/bias", {rows}, 0.1f});
  };
  const auto norm = [&](const std::string &p) {
    t.push_back({p + "/gamma", {kWidth}, 0.1f});
    t.push_back({p + "/beta", {kWidth}, 0.1f});
  };
  t.push_back({"encoder/conv1/weight", {kWidth, 80, 3}, 0.06f});
  t.push_back({"encoder/conv1/bias", {kWidth}, 0.1f});
  t.push_back({"encoder/conv2/weight", {kWidth, kWidth, 3}, 0.025f});
  t.push_back({"encoder/conv2/bias", {kWidth}, 0.1f});
  t.push_back({"encoder/position_encodings/encodings", {1500, kWidth}, 0.5f});
  t.push_back({"decoder/embeddings/weight", {kVocab, kWidth}, 0.25f});
  t.push_back({"decoder/position_encodings/encodings", {448, kWidth}, 1.0f});
  for (std::size_t i = 0; i < kLayers; ++i) {
    const std::string e = "encoder/layer_" + std::to_string(i) + "/";
    norm(e + "self_attention/layer_norm");
    linear(e + "self_attention/linear_0", 3 * kWidth, kWidth);
    linear(e + "self_attention/linear_1", kWidth, kWidth);
    norm(e + "ffn/layer_norm");
    linear(e + "ffn/linear_0", 4 * kWidth, kWidth);
    linear(e + "ffn/linear_1", kWidth, 4 * kWidth);
    const std::string d = "decoder/layer_" + std::to_string(i) + "/";
    norm(d + "self_attention/layer_norm");
    linear(d + "self_attention/linear_0", 3 * kWidth, kWidth);
    linear(d + "self_attention/linear_1", kWidth, kWidth);
    norm(d + "attention/layer_norm");
    linear(d + "attention/linear_0", kWidth, kWidth);
    linear(d + "attention/linear_1", 2 * kWidth, kWidth);
    linear(d + "attention/linear_2", kWidth, kWidth);
    norm(d + "ffn/layer_norm");
    linear(d + "ffn/linear_0", 4 * kWidth, kWidth);
    linear(d + "ffn/linear_1", kWidth, 4 * kWidth);
  }
  norm("encoder/layer_norm");
  norm("decoder/layer_norm");
  return t;
}

void writeBaseShapedModel(const std::filesystem::path &file) {
  const auto tensors = baseShapedTensors();
  ModelWriter writer(file);
  writer.header(static_cast<std::uint32_t>(tensors.size()));
  for (const auto &t : tensors) {
    writer.tensor(t.name, t.shape, t.scale);
  }
  writer.finish();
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

double megabytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1e6;
}

// Resident and peak figures of this process, in MB (-1 where the system does not tell).
std::pair<double, double> memoryNow() {
  const auto use = tovik::platform::processMemory();
  return use ? std::pair{megabytes(use->resident), megabytes(use->peak)} : std::pair{-1.0, -1.0};
}

// Keeps one core busy, as another program would, while alive.
class BusyCore {
public:
  BusyCore()
      : thread_([this] {
          volatile std::uint64_t spins = 0;
          while (!stop_.load(std::memory_order_relaxed)) {
            spins = spins + 1;
          }
        }) {}
  BusyCore(const BusyCore &) = delete;
  BusyCore &operator=(const BusyCore &) = delete;
  ~BusyCore() {
    stop_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

template <typename F> std::pair<double, double> timeRuns(int count, F run) {
  std::vector<double> runs;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    runs.push_back(seconds(start));
  }
  return bestAndMedian(runs);
}

// Runs `library` and `own` by turns, so that both see the same load from other programs:
// the best time of each, and the median over the turns of own speed / library speed.
template <typename L, typename O> std::tuple<double, double, double> interleaved(int count, L library, O own) {
  std::vector<double> libraryRuns;
  std::vector<double> ownRuns;
  std::vector<double> ratios;
  for (int i = 0; i < count; ++i) {
    const auto libraryStart = std::chrono::steady_clock::now();
    library();
    libraryRuns.push_back(seconds(libraryStart));
    const auto ownStart = std::chrono::steady_clock::now();
    own();
    ownRuns.push_back(seconds(ownStart));
    ratios.push_back(libraryRuns.back() / ownRuns.back());
  }
  return {bestAndMedian(libraryRuns).first, bestAndMedian(ownRuns).first, bestAndMedian(ratios).second};
}

// The products of the base encoder and decoder on their own: the build's library against
// the engine's own kernels (the same code on Linux as in the Windows build), in GFLOP/s.
void measureProducts() {
  std::mt19937 gen(3);
  std::normal_distribution<float> value(0.0f, 1.0f);
  struct Shape {
    const char *what;
    std::size_t n, rows, columns;
  };
  const Shape shapes[] = {{"encoder ffn in   1500x512 -> 2048", 1500, 2048, 512},
                          {"encoder ffn out  1500x2048 -> 512", 1500, 512, 2048},
                          {"decoder vocab    5x512 -> 51865  ", 5, kVocab, 512},
                          {"decoder ffn in   5x512 -> 2048   ", 5, 2048, 512}};
  std::printf("\nproducts, GFLOP/s (best of 7, decoder 61), library vs own kernels run by turns, and the median of\n"
              "own / library speed over the turns: %s vs own kernels (int8 %s, float %s)\n",
              math::gemmLibrary(), math::int8_kernels::pathName(math::int8_kernels::pathFor(math::activeSimdLevel())),
              math::simdGemmKernel(math::activeSimdLevel()));
  for (const Shape &s : shapes) {
    std::vector<float> w(s.rows * s.columns);
    std::vector<float> x(s.n * s.columns);
    for (auto &v : w) {
      v = value(gen);
    }
    for (auto &v : x) {
      v = value(gen);
    }
    std::vector<std::int8_t> q(w.size());
    std::vector<float> scales(s.rows);
    math::quantiseRows(w.data(), s.rows, s.columns, q.data(), scales.data());
    std::vector<float> y(s.n * s.rows);
    const double flop = 2.0 * static_cast<double>(s.n * s.rows * s.columns) / 1e9;
    const int runs = s.n > 100 ? 7 : 61;
    const math::Int8Matrix library(q, scales, s.rows, s.columns);
    const math::SimdInt8Matrix own(q, scales, s.rows, s.columns);
    library.multiply(x.data(), s.n, y.data(), s.rows, nullptr);
    own.multiply(x.data(), s.n, y.data(), s.rows, nullptr);
    const auto int8Library = [&] { library.multiply(x.data(), s.n, y.data(), s.rows, nullptr); };
    const auto int8Own = [&] { own.multiply(x.data(), s.n, y.data(), s.rows, nullptr); };
    const auto floatProduct = [&](auto product) {
      return [&, product] {
        product(true, s.n, s.rows, s.columns, 1.0f, x.data(), s.columns, w.data(), s.columns, 0.0f, y.data(), s.rows);
      };
    };
    const auto [int8LibraryBest, int8OwnBest, int8Ratio] = interleaved(runs, int8Library, int8Own);
    const auto [floatLibraryBest, floatOwnBest, floatRatio] =
        interleaved(runs, floatProduct(math::gemm), floatProduct(math::simdGemm));
    std::printf("  %s  int8 %6.0f vs %6.0f (%.2f)   float32 %6.0f vs %6.0f (%.2f)\n", s.what, flop / int8LibraryBest,
                flop / int8OwnBest, int8Ratio, flop / floatLibraryBest, flop / floatOwnBest, floatRatio);
  }
}

// What the system adds around the kernels: handing two tasks of 50 µs each to the cores
// (100 µs on one core; the rest of the time is the fixed cost of a parallel product, waking
// the other core and waiting for it), with the share of them another thread took, and
// reading the clock the benchmarks time with.
void measureOverheads() {
  std::vector<double> dispatch;
  std::atomic<std::size_t> elsewhere{0};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 1000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    math::runTasks(2, true, [&](std::size_t) {
      if (std::this_thread::get_id() != caller) {
        elsewhere.fetch_add(1, std::memory_order_relaxed);
      }
      const auto taskStart = std::chrono::steady_clock::now();
      while (seconds(taskStart) < 50e-6) {
      }
    });
    dispatch.push_back(seconds(start));
  }
  std::vector<double> clockReads;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration sink{};
    for (int j = 0; j < 10000; ++j) {
      sink += std::chrono::steady_clock::now().time_since_epoch();
    }
    clockReads.push_back(seconds(start) / 10000 + (sink.count() == 0 ? 1.0 : 0.0));
  }
  const auto [dispatchBest, dispatchMedian] = bestAndMedian(dispatch);
  const auto [clockBest, clockMedian] = bestAndMedian(clockReads);
  std::printf("\ntwo tasks of 50 us on the cores: median %.1f us (best %.1f), %.0f %% of them taken by another "
              "thread; clock read: median %.0f ns\n",
              dispatchMedian * 1e6, dispatchBest * 1e6, 100.0 * static_cast<double>(elsewhere.load()) / 2000.0,
              clockMedian * 1e9);
}

// One compute type, in a process of its own so that its memory figures are its own.
void measure(ComputeType type, const std::filesystem::path &modelFile) {
  const Vocabulary vocabulary = baseVocabulary();
  WhisperConfig config;
  std::shared_ptr<const WhisperModel> model;
  const double before = memoryNow().first;
  {
    auto file = readModelFile(modelFile).value();
    const auto loadStart = std::chrono::steady_clock::now();
    model = WhisperModel::load(file, type).value();
    std::printf("\n[%s] load %.2f s, weights %.1f MB\n", computeTypeName(type), seconds(loadStart),
                static_cast<double>(model->weightBytes()) / 1e6);
  }
  tovik::platform::returnFreedMemory();
  const auto [afterLoading, loadingPeak] = memoryNow();
  std::printf("resident before loading %.0f MB, after loading %.0f MB; peak while loading %.0f MB\n", before,
              afterLoading, loadingPeak);
  {
    std::vector<float> window(80 * 3000, 0.1f);
    std::vector<float> encoded = model->encode(window); // warm-up: kernels are generated on first use
    const auto [encoderBest, encoderMedian] = timeRuns(5, [&] { encoded = model->encode(window); });
    // The base encoder does about 87 GFLOP per 30 s window (two per multiply-add over its
    // convolutions, projections and attention across 1500 positions).
    std::printf("encoder per 30 s window: best %.3f s (%.0f GFLOP/s), median %.3f s\n", encoderBest, 87.0 / encoderBest,
                encoderMedian);
    {
      const BusyCore busy;
      const auto [busyBest, busyMedian] = timeRuns(3, [&] { encoded = model->encode(window); });
      std::printf("encoder per 30 s window with one core kept busy by another thread: best %.3f s, median %.3f s\n",
                  busyBest, busyMedian);
    }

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
      std::vector<float> logits(5 * kVocab);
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
      options.maxNewTokens = kDecodedTokens;
      const std::vector<int> notimestamps = {vocabulary.special().startOfTranscript, 50259,
                                             vocabulary.special().transcribe, vocabulary.special().noTimestamps};
      // End-of-text never wins on random weights: exactly `decodedTokens` are decoded.
      const auto result = generate(context, windowCross, notimestamps, options).value();
      std::printf("%2.0f s of audio, beam 5, %zu tokens: %.2f s\n", audioSeconds, result.tokens.size(), seconds(start));
    }
  }
  std::printf("process peak, loading and transcribing: %.0f MB\n", memoryNow().second);
}

void measureVoiceActivity() {
  if (auto self = tovik::platform::currentExecutablePath()) {
    if (auto vad = VoiceActivityModel::load(self->parent_path() / kVadModelFileName)) {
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

int main(int argc, char **argv) {
  const auto self = tovik::platform::currentExecutablePath();
  if (argc == 2 && std::strcmp(argv[1], "products") == 0) {
    std::printf("own kernels: %s (cpu offers %s), hardware threads: %u\n", math::simdLevelName(math::activeSimdLevel()),
                math::simdLevelName(math::detectedSimdLevel()), std::thread::hardware_concurrency());
    measureProducts();
    measureOverheads();
    return 0;
  }
  if (argc == 3) {
    const auto type = parseComputeType(argv[1]);
    if (!type) {
      std::fprintf(stderr, "%s\n", type.error().message.c_str());
      return 2;
    }
    measure(type.value(), argv[2]);
    return 0;
  }
  std::printf("matrix library: %s, own kernels: %s (cpu offers %s), hardware threads: %u\n", math::gemmLibrary(),
              math::simdLevelName(math::activeSimdLevel()), math::simdLevelName(math::detectedSimdLevel()),
              std::thread::hardware_concurrency());
  std::fflush(stdout);
  auto folder = tovik::platform::createUniqueDirectory(std::filesystem::temp_directory_path(), "tovik-bench-", 100);
  if (!folder || !self) {
    std::fprintf(stderr, "no temporary folder or own path\n");
    return 1;
  }
  const tovik::platform::TemporaryDirectory kept(folder.value());
  const auto modelFile = folder.value() / "model.bin";
  writeBaseShapedModel(modelFile);
  // Each compute type in a process of its own, so that its memory figures are its own.
  for (const char *type : {"int8", "float32"}) {
    const auto log = folder.value() / (std::string(type) + ".log");
    auto child = tovik::platform::startHiddenProcess({self.value(), {type, modelFile.string()}, {}}, log);
    if (!child) {
      std::fprintf(stderr, "%s\n", child.error().message.c_str());
      return 1;
    }
    const int status = child.value().wait();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::printf("%s", text.str().c_str());
    if (status != 0) {
      std::printf("[%s] ended with status %d\n", type, status);
    }
    std::fflush(stdout);
  }
  measureProducts();
  measureVoiceActivity();
  return 0;
}
