#include "recognition/whisper_backend.hpp"

#include "recognition/audio_bounds.hpp"
#include "recognition/decoding.hpp"
#include "recognition/engine_thread.hpp"
#include "recognition/log_mel.hpp"
#include "recognition/model_store.hpp"
#include "recognition/resampler.hpp"
#include "recognition/transcriber.hpp"
#include "recognition/voice_activity.hpp"
#include "recognition/wav_reader.hpp"

#include "common/paths.hpp"
#include "platform/environment.hpp"
#include "platform/memory.hpp"
#include "platform/self_path.hpp"

#include <optional>
#include <string>

namespace tovik::recognition {

namespace {

// The hub clients' own default cache, for a helper started without a model root.
std::filesystem::path defaultCache() {
  if (auto cache = platform::environmentVariable("HF_HUB_CACHE"); cache && !cache->empty()) {
    return pathFromUtf8(*cache);
  }
  if (auto home = platform::environmentVariable("HF_HOME"); home && !home->empty()) {
    return pathFromUtf8(*home) / "hub";
  }
  auto user = platform::environmentVariable("HOME");
  if (!user || user->empty()) {
    user = platform::environmentVariable("USERPROFILE");
  }
  return pathFromUtf8(user.value_or(".")) / ".cache" / "huggingface" / "hub";
}

class WhisperRecognitionModel final : public RecognitionModel {
public:
  WhisperRecognitionModel(std::shared_ptr<const WhisperModel> model, Vocabulary vocabulary, WhisperConfig config,
                          TranscribeOptions options, std::shared_ptr<const VoiceActivityModel> voiceActivity)
      : model_(std::move(model)), vocabulary_(std::move(vocabulary)), config_(std::move(config)),
        options_(std::move(options)), voiceActivity_(std::move(voiceActivity)) {}

  Result<std::vector<std::string>> transcribe(const std::filesystem::path &wavFile,
                                              const std::optional<std::string> &language,
                                              const CancelCheck &cancelled) override {
    return engine_.run([&] { return transcribeHere(wavFile, language, cancelled); });
  }

private:
  Result<std::vector<std::string>> transcribeHere(const std::filesystem::path &wavFile,
                                                  const std::optional<std::string> &language,
                                                  const CancelCheck &cancelled) const {
    // A job that waited in the engine's queue for a client that has left is not started.
    if (cancelled && cancelled()) {
      return Error{kCancelledMessage};
    }
    auto audio = readWavFile(wavFile);
    if (!audio) {
      return audio.error();
    }
    if (Status bounded = checkDictationAudio(audio->sampleRate, audio->samples.size()); !bounded) {
      return bounded.error();
    }
    auto samples = resample(audio->samples, audio->sampleRate, kSampleRate);
    if (voiceActivity_) {
      const auto spans = speechSpans(voiceActivity_->probabilities(samples), samples.size());
      if (spans.empty()) {
        return std::vector<std::string>{}; // no speech: nothing for the decoder to invent text on
      }
      samples = collectSpeech(samples, spans);
    }
    const DecodingContext context{*model_, vocabulary_, config_};
    auto result = recognition::transcribe(context, samples, language, options_, cancelled);
    if (!result) {
      return result.error();
    }
    std::vector<std::string> texts;
    for (const auto &segment : result->segments) {
      texts.push_back(segment.text);
    }
    return texts;
  }

  std::shared_ptr<const WhisperModel> model_;
  Vocabulary vocabulary_;
  WhisperConfig config_;
  TranscribeOptions options_;
  std::shared_ptr<const VoiceActivityModel> voiceActivity_;
  EngineThread engine_; // last: its thread ends before the model it uses is gone
};

class WhisperBackend final : public RecognitionBackend {
public:
  explicit WhisperBackend(std::string endpoint) : endpoint_(std::move(endpoint)) {}

  [[nodiscard]] bool available() const override { return true; }

  Result<std::shared_ptr<RecognitionModel>> createModel(std::string_view name, std::string_view device,
                                                        std::string_view computeType,
                                                        const std::filesystem::path &modelRoot) override {
    if (device != "cpu" && device != "auto") {
      return Error{"unsupported device \"" + std::string(device) + "\" (only cpu)"};
    }
    if (name != "base" && name != "base.en") {
      return Error{"unknown model \"" + std::string(name) + "\""};
    }
    if (auto type = parseComputeType(computeType); !type) {
      return type.error();
    }
    const std::filesystem::path root = modelRoot.empty() ? defaultCache() : modelRoot;
    std::optional<std::filesystem::path> snapshot = readySnapshot(root, name);
    if (!snapshot) {
      auto downloaded = downloadModel(root, name, endpoint_);
      if (!downloaded) {
        return downloaded.error();
      }
      snapshot = downloaded.value();
    }
    // The filter's weights travel beside the program.
    auto self = platform::currentExecutablePath();
    if (!self) {
      return self.error();
    }
    auto voiceActivity = VoiceActivityModel::load(self->parent_path() / kVadModelFileName);
    if (!voiceActivity) {
      return voiceActivity.error();
    }
    return loadWhisperModel(*snapshot, computeType, {}, std::move(voiceActivity).value());
  }

private:
  std::string endpoint_;
};

} // namespace

Result<std::shared_ptr<RecognitionModel>> loadWhisperModel(const std::filesystem::path &folder,
                                                           std::string_view computeType,
                                                           const TranscribeOptions &options,
                                                           std::shared_ptr<const VoiceActivityModel> voiceActivity) {
  auto type = parseComputeType(computeType);
  if (!type) {
    return type.error();
  }
  Result<std::shared_ptr<const WhisperModel>> model = Error{""};
  {
    auto file = readModelFile(folder / "model.bin");
    if (!file) {
      return file.error();
    }
    model = WhisperModel::load(file.value(), type.value());
  }
  // The file's bytes (as large as the model again) are gone; let the resident size show it.
  platform::returnFreedMemory();
  if (!model) {
    return model.error();
  }
  auto vocabulary = Vocabulary::readFromModelFolder(folder);
  if (!vocabulary) {
    return vocabulary.error();
  }
  if (vocabulary->size() != model.value()->dims().vocabulary) {
    return Error{"vocabulary and model differ in size"};
  }
  auto config = readWhisperConfig(folder / "config.json");
  if (!config) {
    return config.error();
  }
  return std::shared_ptr<RecognitionModel>(
      std::make_shared<WhisperRecognitionModel>(std::move(model).value(), std::move(vocabulary).value(),
                                                std::move(config).value(), options, std::move(voiceActivity)));
}

std::unique_ptr<RecognitionBackend> makeWhisperBackend() {
  return makeWhisperBackend(hubEndpoint());
}

std::unique_ptr<RecognitionBackend> makeWhisperBackend(std::string endpoint) {
  return std::make_unique<WhisperBackend>(std::move(endpoint));
}

} // namespace tovik::recognition
