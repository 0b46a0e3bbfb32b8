#include "speech_worker/posix/espeak_engine.hpp"

#include "common/text_offsets.hpp"
#include "speech_worker/speech_rate.hpp"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

namespace tovik::speech {

namespace {

constexpr int kNormalWordsPerMinute = 175;

std::function<void(std::size_t)> &sinkSlot() {
  static std::function<void(std::size_t)> sink;
  return sink;
}

// The word events of the utterance being spoken: their text_position, counted in
// characters (code points) from 1.
// Guarded: while playing, the event thread reads it as the speaking thread sets and clears it.
std::mutex &wordLock() {
  static std::mutex lock;
  return lock;
}
std::function<void(int)> &wordSlot() {
  static std::function<void(int)> words;
  return words;
}

// Rendering: called with each block of samples and its events. Playing: called from the
// synthesiser's event thread with no samples, as each event's sound is played.
int synthCallback(short * /*wave*/, int samples, espeak_EVENT *events) {
  if (samples > 0 && sinkSlot()) {
    sinkSlot()(static_cast<std::size_t>(samples));
  }
  for (; events != nullptr && events->type != espeakEVENT_LIST_TERMINATED; ++events) {
    // (a word event of no length marks the end of a clause, not a word)
    if (events->type == espeakEVENT_WORD && events->length > 0) {
      const std::lock_guard lock(wordLock());
      if (wordSlot()) {
        wordSlot()(events->text_position);
      }
    }
  }
  return 0;
}

std::string statusText(espeak_ng_STATUS status) {
  char text[512] = {};
  espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
  return text;
}

// "en-us" -> "en": the language part of each entry of a voice's language list, which is
// a priority byte and a NUL-terminated name, repeated, ending in an empty name.
std::vector<std::string> voiceLanguages(const char *list) {
  std::vector<std::string> out;
  while (list != nullptr && list[0] != '\0' && list[1] != '\0') {
    const std::string entry(list + 1);
    out.push_back(entry.substr(0, entry.find('-')));
    list += 1 + entry.size() + 1;
  }
  return out;
}

class EspeakEngine final : public SpeechEngine {
public:
  explicit EspeakEngine(bool render) : render_(render) {}
  EspeakEngine(const EspeakEngine &) = delete;
  EspeakEngine &operator=(const EspeakEngine &) = delete;
  ~EspeakEngine() override {
    if (!render_) {
      espeak_ng_Synchronize();
    }
    sinkSlot() = nullptr;
  }

  std::vector<VoiceInfo> voices() override {
    std::vector<VoiceInfo> out;
    const espeak_VOICE **list = espeak_ListVoices(nullptr);
    for (; list != nullptr && *list != nullptr; ++list) {
      if ((*list)->name != nullptr) {
        out.push_back({(*list)->name, voiceLanguages((*list)->languages), true});
      }
    }
    return out;
  }

  Status selectVoice(const std::string &name) override {
    const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(name.c_str());
    if (status != ENS_OK) {
      return Error{"select voice " + name + ": " + statusText(status)};
    }
    return {};
  }

  std::string currentVoice() override {
    const espeak_VOICE *voice = espeak_GetCurrentVoice();
    return voice != nullptr && voice->name != nullptr ? voice->name : "";
  }

  bool setRate(int rate, double speed) override {
    if (rate < -10 || rate > 10) {
      return false;
    }
    return espeak_ng_SetParameter(espeakRATE, espeakWordsPerMinute(rate, speed), 0) == ENS_OK;
  }

  bool setVolume(int volume) override {
    if (volume < 0 || volume > 100) {
      return false;
    }
    // espeak-ng's 100 is the normal loudness, as 100 is the system voices' full volume.
    return espeak_ng_SetParameter(espeakVOLUME, volume, 0) == ENS_OK;
  }

  Status speak(std::string_view text) override {
    const std::string copy(text);
    TextOffsets offsets(copy);
    {
      const std::lock_guard lock(wordLock());
      wordSlot() = [this, &offsets](int position) {
        reportProgress(offsets.byteOfCodePoint(position > 0 ? static_cast<std::size_t>(position - 1) : 0));
      };
    }
    struct ClearWords {
      ClearWords() = default;
      ClearWords(const ClearWords &) = delete;
      ClearWords &operator=(const ClearWords &) = delete;
      ~ClearWords() {
        const std::lock_guard lock(wordLock());
        wordSlot() = nullptr;
      }
    } const clearWords;
    espeak_ng_STATUS status =
        espeak_ng_Synthesize(copy.c_str(), copy.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    // Rendering is synchronous already; playing waits here until the sound has ended.
    if (status == ENS_OK && !render_) {
      status = espeak_ng_Synchronize();
    }
    if (status != ENS_OK) {
      return Error{"speak: " + statusText(status)};
    }
    return {};
  }

private:
  bool render_;
};

} // namespace

int espeakWordsPerMinute(int rate) {
  return espeakWordsPerMinute(rate, 1.0);
}

Result<std::unique_ptr<SpeechEngine>> createEspeakEngine(std::function<void(std::size_t)> sink) {
  // espeak-ng is one synthesiser per process and does not start cleanly a second time
  // after espeak_Terminate, so it is started once and left to the process's end.
  static std::optional<bool> renderMode;
  static espeak_ng_STATUS started = ENS_OK;
  const bool render = static_cast<bool>(sink);
  if (!renderMode) {
    renderMode = render;
    espeak_ng_InitializePath(nullptr);
    started = espeak_ng_Initialize(nullptr);
    if (started == ENS_OK) {
      started = espeak_ng_InitializeOutput(render ? ENOUTPUT_MODE_SYNCHRONOUS : ENOUTPUT_MODE_SPEAK_AUDIO, 0, nullptr);
    }
    if (started == ENS_OK) {
      espeak_SetSynthCallback(synthCallback);
    }
  }
  if (started != ENS_OK) {
    return Error{"start espeak-ng: " + statusText(started)};
  }
  if (*renderMode != render) {
    return Error{"start espeak-ng: already started for another output"};
  }
  sinkSlot() = std::move(sink);
  // Each engine starts from the synthesiser's defaults: voice, rate and volume.
  (void)espeak_ng_SetVoiceByName("en");
  (void)espeak_ng_SetParameter(espeakRATE, kNormalWordsPerMinute, 0);
  (void)espeak_ng_SetParameter(espeakVOLUME, 100, 0);
  return std::unique_ptr<SpeechEngine>(std::make_unique<EspeakEngine>(render));
}

} // namespace tovik::speech
