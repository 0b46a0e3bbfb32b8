#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the helper needs from a speech recognition engine. The helper owns model choice,
// the model cache and its lock, and how segment texts are joined; the engine owns
// loading, downloading and decoding.
namespace tovik::recognition {

// True once a transcription's answer is no longer wanted; asked between decoding steps.
using CancelCheck = std::function<bool()>;

// A loaded model. transcribe() may be called from several threads at once.
class RecognitionModel {
public:
  RecognitionModel() = default;
  RecognitionModel(const RecognitionModel &) = delete;
  RecognitionModel &operator=(const RecognitionModel &) = delete;
  virtual ~RecognitionModel() = default;

  // The text of each segment, in order, of a WAV file: task "transcribe", beam size 5,
  // voice-activity filter on. No language means detect it. An error's message is the
  // cause only; the caller adds its own prefix. Once `cancelled` says so the work stops at
  // the next decoding step with the error "cancelled".
  [[nodiscard]] virtual Result<std::vector<std::string>> transcribe(const std::filesystem::path &wavFile,
                                                                    const std::optional<std::string> &language,
                                                                    const CancelCheck &cancelled) = 0;
  [[nodiscard]] Result<std::vector<std::string>> transcribe(const std::filesystem::path &wavFile,
                                                            const std::optional<std::string> &language) {
    return transcribe(wavFile, language, {});
  }
};

class RecognitionBackend {
public:
  RecognitionBackend() = default;
  RecognitionBackend(const RecognitionBackend &) = delete;
  RecognitionBackend &operator=(const RecognitionBackend &) = delete;
  virtual ~RecognitionBackend() = default;

  // False when this build has no engine: dictation is then reported as not available.
  [[nodiscard]] virtual bool available() const = 0;

  // Loads (downloading first when missing) the model "base" or "base.en" from the hub
  // cache under `modelRoot`; an empty root means the engine's default cache.
  [[nodiscard]] virtual Result<std::shared_ptr<RecognitionModel>>
  createModel(std::string_view name, std::string_view device, std::string_view computeType,
              const std::filesystem::path &modelRoot) = 0;
};

} // namespace tovik::recognition
