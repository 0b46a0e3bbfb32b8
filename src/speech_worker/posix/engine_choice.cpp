#include "speech_worker/posix/espeak_engine.hpp"
#include "speech_worker/posix/speechd_engine.hpp"

namespace tovik::speech {

// The desktop's speech-dispatcher when it answers with an output module, so the voices a user
// installed there (and chose for the screen reader) speak; else espeak-ng directly.
Result<std::unique_ptr<SpeechEngine>> createSpeechEngine() {
  auto dispatcher = createSpeechDispatcherEngine();
  if (dispatcher) {
    return dispatcher;
  }
  return createEspeakEngine({});
}

} // namespace tovik::speech
