// Request to text for a 5 s dictation through the real helper: POST /transcribe with
// espeak-ng speech, answered by a random-weight model of the published base.en shape
// (float16, in the hub cache layout where the helper finds a downloaded model), for the
// int8 and float32 compute types. Prints figures; it passes or fails nothing on speed.
// The inputs are written at build time by the numpy script beside this file (into
// transcribe-bench-inputs beside the program), so the Windows build runs under Wine too.
#include "helper_process.hpp"
#include "platform/memory.hpp"
#include "platform/self_path.hpp"
#include "recognition/model_store.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tovik::helper::testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimedRequests = 5;
const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";

// The helper's peak resident memory (working set on Windows).
std::string peakMemory(std::int64_t pid) {
  const auto use = tovik::platform::processMemory(pid);
  return use ? std::to_string(use->peak / 1000000) + " MB" : "unknown";
}

// The model (as the helper's default English model, base.en) from the prepared inputs,
// in the hub cache layout under `modelRoot`.
std::optional<std::string> installModel(const fs::path &inputs, const fs::path &modelRoot) {
  const fs::path folder = tovik::recognition::modelFolder(modelRoot, "base.en");
  fs::create_directories(folder / "refs");
  fs::create_directories(folder / "snapshots");
  std::ofstream(folder / "refs" / "main", std::ios::binary) << kRevision;
  std::error_code error;
  fs::copy(inputs / "model", folder / "snapshots" / kRevision, fs::copy_options::recursive, error);
  if (error) {
    return "cannot copy the model: " + error.message();
  }
  return std::nullopt;
}

struct Answer {
  double ms = 0;
  std::string text;
  std::string error; // empty when the helper answered 200 with a text
};

Answer transcribe(unsigned short port, const std::string &wav) {
  const auto sent = Clock::now();
  const auto response =
      roundTrip(port, request("POST", "/transcribe", port, "X-TOVIK-Language: en\r\n", wav), std::chrono::minutes(5));
  Answer answer{std::chrono::duration<double, std::milli>(Clock::now() - sent).count(), {}, {}};
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  if (response.status != 200 || !body.is_object() || !body.contains("text") || !body["text"].is_string()) {
    answer.error = response.raw.empty() ? "no answer" : response.raw;
  } else {
    answer.text = body["text"].get<std::string>();
  }
  return answer;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main() {
  HelperProcess helper;
  if (auto failure = helper.prepare()) {
    std::fprintf(stderr, "prepare: %s\n", failure->c_str());
    return 1;
  }
  // Data files the engine keeps beside the program (the voice-activity weights) travel with the copy.
  const fs::path built = tovik::platform::currentExecutablePath().value().parent_path();
  for (const auto &entry : fs::directory_iterator(built)) {
    if (entry.is_regular_file() && entry.path().extension() == ".bin") {
      fs::copy_file(entry.path(), helper.folder() / entry.path().filename());
    }
  }
  const fs::path inputs = built / "transcribe-bench-inputs";
  const fs::path wavFile = inputs / "dictation.wav";
  const fs::path textFile = inputs / "expected.txt";
  if (auto failure = installModel(inputs, helper.folder() / "whisper-models")) {
    std::fprintf(stderr, "inputs: %s\n", failure->c_str());
    return 1;
  }
  const std::string wav = readFile(wavFile);
  const std::string expected = readFile(textFile);

  std::printf("helper /transcribe: 5 s of espeak-ng speech (%zu bytes of 16 kHz WAV), random-weight model of the "
              "base.en shape stored as float16, hardware threads: %u\n",
              wav.size(), std::thread::hardware_concurrency());
  for (const char *type : {"int8", "float32"}) {
    if (auto failure = helper.start({"--whisper-compute-type", type})) {
      std::fprintf(stderr, "start: %s\n", failure->c_str());
      return 1;
    }
    std::vector<Answer> answers;
    for (int i = 0; i <= kTimedRequests; ++i) {
      answers.push_back(transcribe(helper.port(), wav));
      if (!answers.back().error.empty()) {
        std::fprintf(stderr, "[%s] transcribe: %s\n%s", type, answers.back().error.c_str(), helper.output().c_str());
        return 1;
      }
    }
    std::vector<double> timed;
    for (std::size_t i = 1; i < answers.size(); ++i) {
      timed.push_back(answers[i].ms);
    }
    const bool allExpected =
        std::all_of(answers.begin(), answers.end(), [&](const Answer &a) { return a.text == expected; });
    std::printf("\n[%s] first request (loads the model): %.0f ms\n", type, answers.front().ms);
    std::printf("[%s] request to text over %d requests: median %.0f ms, min %.0f ms\n", type, kTimedRequests,
                median(timed), *std::min_element(timed.begin(), timed.end()));
    std::printf("[%s] text: %zu characters, the answer built into the model every time: %s\n", type,
                answers.back().text.size(), allExpected ? "yes" : "NO");
    std::printf("[%s] helper peak resident memory: %s\n", type, peakMemory(helper.process().id()).c_str());
    (void)helper.process().killTree();
    (void)helper.process().waitFor(std::chrono::seconds(10));
  }
  return 0;
}
