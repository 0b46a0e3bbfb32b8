#include "platform/environment.hpp"
#include "speech_worker/posix/espeak_engine.hpp"
#include "speech_worker/posix/speechd_engine.hpp"
#include "tray/tray_ui.hpp"

namespace tovik::tray {

Result<std::vector<speech::VoiceInfo>> listSystemVoices() {
  // The worker's own choice: speech-dispatcher's voices when it answers, else espeak-ng's (only
  // the list is read there: nothing is spoken, so no audio device is opened).
  auto engine = speech::createSpeechDispatcherEngine();
  if (!engine) {
    engine = speech::createEspeakEngine([](std::size_t) {});
  }
  if (!engine) {
    return engine.error();
  }
  std::vector<speech::VoiceInfo> voices;
  for (auto &voice : engine.value()->voices()) {
    if (voice.enabled) {
      voices.push_back(std::move(voice));
    }
  }
  return voices;
}

std::string desktopLocaleName() {
  // The order the C library gives message languages: LANGUAGE's first entry, LC_ALL, LC_MESSAGES, LANG.
  if (auto list = platform::environmentVariable("LANGUAGE"); list && !list->empty()) {
    return list->substr(0, list->find(':'));
  }
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = platform::environmentVariable(name); value && !value->empty()) {
      return *value;
    }
  }
  return {};
}

} // namespace tovik::tray
