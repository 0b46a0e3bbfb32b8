#pragma once

#include "common/error.hpp"
#include "helper/log.hpp"
#include "recognition/recognition_backend.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovik::helper {

// The start-up settings of dictation, read-only once serving.
struct DictationSettings {
  std::string model = "base.en"; // reported only; the language chooses the model
  std::filesystem::path modelRoot;
  std::string device = "cpu";
  std::string computeType = "int8";
  bool available = false;
};

struct TranscriptionOutcome {
  bool ok = false;
  std::string text;
  std::string error;
  bool cancelled = false; // stopped because `cancelled` said so: nobody waits for an answer
};

// Chooses the model by language, loads each model once and keeps it until another is
// preloaded for the stored language. Only loading and lookup are serialised; recognition runs
// outside the lock, so several dictations may share one model at once.
class Transcriber {
public:
  Transcriber(recognition::RecognitionBackend &backend, DictationSettings config, Log &log)
      : backend_(backend), config_(std::move(config)), log_(log) {}

  [[nodiscard]] TranscriptionOutcome transcribe(const std::filesystem::path &wavFile, std::string language,
                                                const recognition::CancelCheck &cancelled = {});

  // Loads `modelName` ahead of the first dictation, so that one is as quick as the next, and
  // lets every other model go (a model taken for a request keeps it until that request ends):
  // after a language change the process holds one model, not two. Fails as loading does.
  Status preload(const std::string &modelName);

  [[nodiscard]] std::size_t loadedModels();

private:
  recognition::RecognitionBackend &backend_;
  DictationSettings config_;
  Log &log_;
  // Held while a model is looked up or loaded: a second dictation waits for the model the
  // first is loading instead of loading it again.
  std::mutex modelLock_;
  std::map<std::string, std::shared_ptr<recognition::RecognitionModel>, std::less<>> models_;
};

// Segment texts each trimmed and joined with one space, then trimmed as a whole.
[[nodiscard]] std::string joinSegments(const std::vector<std::string> &segments);

} // namespace tovik::helper
