#include "helper/transcription.hpp"

#include "common/languages.hpp"
#include "helper/tts_text.hpp"

namespace tovik::helper {

std::string joinSegments(const std::vector<std::string> &segments) {
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      joined += ' ';
    }
    joined += trimUnicode(segments[i]);
  }
  return trimUnicode(joined);
}

TranscriptionOutcome Transcriber::transcribe(const std::filesystem::path &wavFile, std::string language,
                                             const recognition::CancelCheck &cancelled) {
  if (!isLanguageChoice(language)) {
    language = std::string(kDefaultLanguage);
  }
  const std::string modelName(speechModelFor(language));

  if (!backend_.available()) {
    return {false,
            {},
            "Whisper speech recognition is not available: this build of the helper has no speech recognition "
            "engine"};
  }

  std::shared_ptr<recognition::RecognitionModel> model;
  {
    std::lock_guard lock(modelLock_);
    auto found = models_.find(modelName);
    if (found == models_.end()) {
      log_.stamped("Loading Whisper model: " + modelName);
      auto created = backend_.createModel(modelName, config_.device, config_.computeType, config_.modelRoot);
      if (!created) {
        return {false, {}, "Whisper transcription failed: " + created.error().message};
      }
      found = models_.emplace(modelName, std::move(created).value()).first;
    }
    model = found->second;
  }

  const std::optional<std::string> spoken =
      language == kAutoLanguage ? std::nullopt : std::optional<std::string>(language);
  auto segments = model->transcribe(wavFile, spoken, cancelled);
  if (!segments && cancelled && cancelled()) {
    return {false, {}, "Whisper transcription cancelled: the client left", true};
  }
  if (!segments) {
    return {false, {}, "Whisper transcription failed: " + segments.error().message};
  }
  return {true, joinSegments(segments.value()), {}};
}

Status Transcriber::preload(const std::string &modelName) {
  if (!backend_.available()) {
    return {};
  }
  std::lock_guard lock(modelLock_);
  std::erase_if(models_, [&](const auto &entry) { return entry.first != modelName; });
  if (models_.contains(modelName)) {
    return {};
  }
  log_.stamped("Loading Whisper model: " + modelName);
  auto created = backend_.createModel(modelName, config_.device, config_.computeType, config_.modelRoot);
  if (!created) {
    return Error{"the speech model could not be loaded: " + created.error().message};
  }
  models_.emplace(modelName, std::move(created).value());
  return {};
}

std::size_t Transcriber::loadedModels() {
  std::lock_guard lock(modelLock_);
  return models_.size();
}

} // namespace tovik::helper
