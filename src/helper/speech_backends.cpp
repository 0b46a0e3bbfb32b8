#include "helper/speech_backends.hpp"

namespace tovik::helper {

namespace {
// Stands in until the recognition engine is part of the build: dictation is reported as
// not available and /transcribe answers 503 without ever reaching it.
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

std::unique_ptr<recognition::SpeechBackend> makeSpeechBackend() { return std::make_unique<NoSpeechBackend>(); }

} // namespace tovik::helper
