#include "speech_worker/posix/espeak_engine.hpp"
#include "tray/tray_ui.hpp"

namespace tovik::tray {

Result<std::vector<std::string>> listSystemVoices() {
  // Only the voice list is read: nothing is spoken, so no audio device is opened.
  auto engine = speech::createEspeakEngine([](std::size_t) {});
  if (!engine) {
    return engine.error();
  }
  std::vector<std::string> names;
  for (const auto &voice : engine.value()->voices()) {
    if (voice.enabled) {
      names.push_back(voice.name);
    }
  }
  return names;
}

} // namespace tovik::tray
