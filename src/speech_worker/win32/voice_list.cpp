#include "speech_worker/voice_list.hpp"

#include <objbase.h>

namespace tovik::speech {

Result<std::vector<VoiceInfo>> listEnabledVoices() {
  // SAPI is a COM service; the caller's thread may have no apartment yet.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Result<std::vector<VoiceInfo>> result = std::vector<VoiceInfo>{};
  {
    auto engine = createSpeechEngine();
    if (!engine) {
      result = engine.error();
    } else {
      std::vector<VoiceInfo> voices;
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

} // namespace tovik::speech
