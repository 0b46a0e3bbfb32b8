#pragma once

#include "recognition/recognition_backend.hpp"

#include <memory>

namespace tovik::helper {

// The speech recognition engine this build transcribes with. The one place that picks it.
[[nodiscard]] std::unique_ptr<recognition::RecognitionBackend> makeRecognitionBackend();

// An engine that is not there: dictation is reported as not available and /transcribe
// answers 503 without ever reaching it.
[[nodiscard]] std::unique_ptr<recognition::RecognitionBackend> makeUnavailableRecognitionBackend();

} // namespace tovik::helper
