#include "speech_worker/speech_engine.hpp"
#include "tray/tray_ui.hpp"

#include <objbase.h>

namespace tovik::tray {

Result<std::vector<std::string>> listSystemVoices() {
  // SAPI is a COM service; this runs on a background thread of its own.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Result<std::vector<std::string>> result = std::vector<std::string>{};
  {
    auto engine = speech::createSpeechEngine();
    if (!engine) {
      result = engine.error();
    } else {
      std::vector<std::string> names;
      for (const auto &voice : engine.value()->voices()) {
        if (voice.enabled) {
          names.push_back(voice.name);
        }
      }
      result = std::move(names);
    }
  }
  if (SUCCEEDED(com)) {
    ::CoUninitialize();
  }
  return result;
}

} // namespace tovik::tray
