#pragma once

#include "recognition/recognition_backend.hpp"
#include "recognition/transcriber.hpp"
#include "recognition/voice_activity.hpp"

#include <filesystem>
#include <memory>

namespace tovik::recognition {

// The engine behind the helper: models from the hub cache, downloaded from `endpoint`
// when missing (by default HF_ENDPOINT or the public hub), decoded with the reference
// transcription defaults.
[[nodiscard]] std::unique_ptr<RecognitionBackend> makeWhisperBackend();
[[nodiscard]] std::unique_ptr<RecognitionBackend> makeWhisperBackend(std::string endpoint);

// Loads a model from a folder holding model.bin, a vocabulary and config.json. With a
// voice-activity model, only the speech it finds is transcribed, joined into one
// signal, and audio without speech gives no segments at all.
[[nodiscard]] Result<std::shared_ptr<RecognitionModel>>
loadWhisperModel(const std::filesystem::path &folder, std::string_view computeType,
                 const TranscribeOptions &options = {},
                 std::shared_ptr<const VoiceActivityModel> voiceActivity = nullptr);

} // namespace tovik::recognition
