#include "speech_worker/speech_engine.hpp"

#include "common/text_offsets.hpp"
#include "platform/win32/wide.hpp"
#include "speech_worker/speech_rate.hpp"

#include <objbase.h>
#include <sapi.h>

#include <cwchar>

namespace tovik::speech {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T> class ComPtr {
public:
  ComPtr() = default;
  ComPtr(const ComPtr &) = delete;
  ComPtr &operator=(const ComPtr &) = delete;
  ComPtr(ComPtr &&other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ~ComPtr() {
    if (pointer_ != nullptr) {
      pointer_->Release();
    }
  }
  T *get() const { return pointer_; }
  T *operator->() const { return pointer_; }
  T **put() { return &pointer_; }
  void **putVoid() { return reinterpret_cast<void **>(&pointer_); }

private:
  T *pointer_ = nullptr;
};

std::string hresultText(HRESULT result) {
  return platform::win32::errorText(static_cast<DWORD>(result));
}

std::string takeString(wchar_t *value) {
  std::string out = value != nullptr ? platform::win32::toUtf8(value) : std::string();
  ::CoTaskMemFree(value);
  return out;
}

// The voice's "Language" attribute: hexadecimal LCIDs separated by ";" ("409;9").
std::vector<std::string> languagesOf(const std::string &attribute) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < attribute.size()) {
    const std::size_t end = std::min(attribute.find(';', pos), attribute.size());
    const unsigned long lcid = std::strtoul(attribute.substr(pos, end - pos).c_str(), nullptr, 16);
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    if (lcid != 0 && ::LCIDToLocaleName(static_cast<LCID>(lcid), locale, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
      const std::string name = platform::win32::toUtf8(locale);
      out.push_back(name.substr(0, name.find('-')));
    }
    pos = end + 1;
  }
  return out;
}

struct VoiceToken {
  ComPtr<ISpObjectToken> token;
  VoiceInfo info;
};

class SapiEngine final : public SpeechEngine {
public:
  explicit SapiEngine(ComPtr<ISpVoice> voice) : voice_(std::move(voice)) {}
  ~SapiEngine() override { ::CoUninitialize(); }

  std::vector<VoiceInfo> voices() override {
    std::vector<VoiceInfo> out;
    for (const auto &voice : tokens()) {
      out.push_back(voice.info);
    }
    return out;
  }

  Status selectVoice(const std::string &name) override {
    for (const auto &voice : tokens()) {
      if (voice.info.name == name) {
        const HRESULT result = voice_->SetVoice(voice.token.get());
        return SUCCEEDED(result) ? Status() : Status(Error{"select voice " + name + ": " + hresultText(result)});
      }
    }
    return Error{"select voice " + name + ": not installed"};
  }

  std::string currentVoice() override {
    ComPtr<ISpObjectToken> token;
    if (FAILED(voice_->GetVoice(token.put()))) {
      return {};
    }
    return nameOf(token.get());
  }

  bool setRate(int rate, double speed) override {
    return rate >= -10 && rate <= 10 && SUCCEEDED(voice_->SetRate(sapiRate(rate, speed)));
  }

  bool setVolume(int volume) override {
    return volume >= 0 && volume <= 100 && SUCCEEDED(voice_->SetVolume(static_cast<USHORT>(volume)));
  }

  Status speak(std::string_view text) override {
    const std::wstring wide = platform::win32::toWide(text);
    // Word boundaries come as queued events; spoken asynchronously, this thread takes them
    // while it waits for the end.
    constexpr ULONGLONG kInterest = SPFEI(SPEI_WORD_BOUNDARY);
    const bool events = SUCCEEDED(voice_->SetInterest(kInterest, kInterest));
    // Plain text: markup in a reply is read, never obeyed.
    const HRESULT result = voice_->Speak(wide.c_str(), (events ? SPF_ASYNC : SPF_DEFAULT) | SPF_IS_NOT_XML, nullptr);
    if (FAILED(result)) {
      return Error{"speak: " + hresultText(result)};
    }
    if (events) {
      takeWordEvents(text);
    }
    return {};
  }

private:
  // Reports each word boundary until the speech has ended, looking every 50 ms (well
  // within the page's quarter-second polls). A boundary's lParam is the word's position in
  // the spoken wide string, in UTF-16 units; it carries no object or string to free.
  void takeWordEvents(std::string_view text) {
    constexpr DWORD kLookEveryMs = 50;
    TextOffsets offsets(text);
    const auto drain = [&] {
      SPEVENT event{};
      ULONG fetched = 0;
      while (voice_->GetEvents(1, &event, &fetched) == S_OK && fetched == 1) {
        if (event.eEventId == SPEI_WORD_BOUNDARY) {
          reportProgress(offsets.byteOfUtf16(static_cast<std::size_t>(event.lParam)));
        }
      }
    };
    while (voice_->WaitUntilDone(kLookEveryMs) == S_FALSE) {
      drain();
    }
    drain();
  }

  static std::string attribute(ISpObjectToken *token, const wchar_t *name) {
    ComPtr<ISpDataKey> attributes;
    if (FAILED(token->OpenKey(L"Attributes", attributes.put()))) {
      return {};
    }
    wchar_t *value = nullptr;
    if (FAILED(attributes->GetStringValue(name, &value))) {
      return {};
    }
    return takeString(value);
  }

  static std::string nameOf(ISpObjectToken *token) {
    std::string name = attribute(token, L"Name");
    if (name.empty()) {
      wchar_t *value = nullptr;
      if (SUCCEEDED(token->GetStringValue(nullptr, &value))) {
        name = takeString(value);
      }
    }
    return name;
  }

  // The voices of the SAPI voice category, each with its token for selection.
  std::vector<VoiceToken> tokens() {
    std::vector<VoiceToken> out;
    ComPtr<ISpObjectTokenCategory> category;
    if (FAILED(::CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                                  category.putVoid())) ||
        FAILED(category->SetId(SPCAT_VOICES, FALSE))) {
      return out;
    }
    ComPtr<IEnumSpObjectTokens> list;
    if (FAILED(category->EnumTokens(nullptr, nullptr, list.put()))) {
      return out;
    }
    while (true) {
      VoiceToken voice;
      ULONG fetched = 0;
      if (list->Next(1, voice.token.put(), &fetched) != S_OK || fetched != 1) {
        break;
      }
      voice.info.name = nameOf(voice.token.get());
      voice.info.languages = languagesOf(attribute(voice.token.get(), L"Language"));
      out.push_back(std::move(voice));
    }
    return out;
  }

  ComPtr<ISpVoice> voice_;
};

} // namespace

Result<std::unique_ptr<SpeechEngine>> createSpeechEngine() {
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(init)) {
    return Error{"start COM: " + hresultText(init)};
  }
  ComPtr<ISpVoice> voice;
  const HRESULT created = ::CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, voice.putVoid());
  if (FAILED(created)) {
    ::CoUninitialize();
    return Error{"create SAPI voice: " + hresultText(created)};
  }
  return std::unique_ptr<SpeechEngine>(std::make_unique<SapiEngine>(std::move(voice)));
}

} // namespace tovik::speech
