#include "helper/speech_backends.hpp"

#include "recognition/whisper_backend.hpp"

namespace tovik::helper {

namespace {
class NoSpeechBackend final : public recognition::SpeechBackend {
public:
  [[nodiscard]] bool available() const override { return false; }
  [[nodiscard]] Result<std::shared_ptr<recognition::SpeechModel>>
  createModel(std::string_view /*name*/, std::string_view /*device*/, std::string_view /*computeType*/,
              const std::filesystem::path & /*modelRoot*/) override {
    return Error{"this build has no speech recognition engine"};
  }
};
} // namespace

// Models come from the hub cache under the helper's whisper-models folder, downloaded
// from HF_ENDPOINT (or the public hub) on first use.
std::unique_ptr<recognition::SpeechBackend> makeSpeechBackend() { return recognition::makeWhisperBackend(); }

std::unique_ptr<recognition::SpeechBackend> makeUnavailableSpeechBackend() {
  return std::make_unique<NoSpeechBackend>();
}

} // namespace tovik::helper
