#pragma once

#include "recognition/speech_backend.hpp"

#include <memory>

namespace tovik::helper {

// The speech recognition engine this build transcribes with. The one place that picks it.
[[nodiscard]] std::unique_ptr<recognition::SpeechBackend> makeSpeechBackend();

} // namespace tovik::helper
