#include "platform/win32/wide.hpp"
#include "speech_worker/speech_engine.hpp"
#include "tray/tray_ui.hpp"

#include <objbase.h>

namespace tovik::tray {

Result<std::vector<speech::VoiceInfo>> listSystemVoices() {
  // SAPI is a COM service; this runs on a background thread of its own.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Result<std::vector<speech::VoiceInfo>> result = std::vector<speech::VoiceInfo>{};
  {
    auto engine = speech::createSpeechEngine();
    if (!engine) {
      result = engine.error();
    } else {
      std::vector<speech::VoiceInfo> voices;
      for (auto &voice : engine.value()->voices()) {
        if (voice.enabled) {
          voices.push_back(std::move(voice));
        }
      }
      result = std::move(voices);
    }
  }
  if (SUCCEEDED(com)) {
    ::CoUninitialize();
  }
  return result;
}

std::string desktopLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) {
    return {};
  }
  return platform::win32::toUtf8(name);
}

} // namespace tovik::tray
