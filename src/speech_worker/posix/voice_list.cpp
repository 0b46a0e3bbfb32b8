#include "speech_worker/voice_list.hpp"

#include "speech_worker/posix/espeak_engine.hpp"
#include "speech_worker/posix/speechd_engine.hpp"

namespace tovik::speech {

Result<std::vector<VoiceInfo>> listEnabledVoices() {
  // The worker's own choice: speech-dispatcher's voices when it answers, else espeak-ng's,
  // rendering into memory (a sink) so that no audio device is opened.
  auto engine = createSpeechDispatcherEngine();
  if (!engine) {
    engine = createEspeakEngine([](std::size_t) {});
  }
  if (!engine) {
    return engine.error();
  }
  std::vector<VoiceInfo> voices;
  for (auto &voice : engine.value()->voices()) {
    if (voice.enabled) {
      voices.push_back(std::move(voice));
    }
  }
  return voices;
}

} // namespace tovik::speech
