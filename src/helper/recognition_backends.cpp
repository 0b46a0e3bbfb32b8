#include "helper/recognition_backends.hpp"

#include "recognition/whisper_backend.hpp"

namespace tovik::helper {

namespace {
class NoRecognitionBackend final : public recognition::RecognitionBackend {
public:
  [[nodiscard]] bool available() const override { return false; }
  [[nodiscard]] Result<std::shared_ptr<recognition::RecognitionModel>>
  createModel(std::string_view /*name*/, std::string_view /*device*/, std::string_view /*computeType*/,
              const std::filesystem::path & /*modelRoot*/) override {
    return Error{"this build has no speech recognition engine"};
  }
};
} // namespace

// Models come from the hub cache under the helper's whisper-models folder, downloaded
// from HF_ENDPOINT (or the public hub) on first use.
std::unique_ptr<recognition::RecognitionBackend> makeRecognitionBackend() {
  return recognition::makeWhisperBackend();
}

std::unique_ptr<recognition::RecognitionBackend> makeUnavailableRecognitionBackend() {
  return std::make_unique<NoRecognitionBackend>();
}

} // namespace tovik::helper
