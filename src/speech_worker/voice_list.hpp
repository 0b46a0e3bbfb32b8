#pragma once

#include "speech_worker/speech_engine.hpp"

#include <vector>

namespace tovik::speech {

// The enabled system voices with their languages, in the system's order, from the synthesiser
// the worker would choose. Only the list is read: nothing is spoken and no audio device is
// opened. Windows: a COM apartment of its own for the call, so any thread may ask.
[[nodiscard]] Result<std::vector<VoiceInfo>> listEnabledVoices();

} // namespace tovik::speech
