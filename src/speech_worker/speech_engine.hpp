#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::speech {

struct VoiceInfo {
  std::string name;
  // ISO 639-1 codes the voice speaks, lower case (a voice may list several).
  std::vector<std::string> languages;
  bool enabled = true;
};

// The system's speech synthesiser: SAPI 5 on Windows, espeak-ng on Linux.
class SpeechEngine {
public:
  SpeechEngine() = default;
  SpeechEngine(const SpeechEngine &) = delete;
  SpeechEngine &operator=(const SpeechEngine &) = delete;
  virtual ~SpeechEngine() = default;

  [[nodiscard]] virtual std::vector<VoiceInfo> voices() = 0;
  // The installed voice of that name; an error leaves the current voice.
  virtual Status selectVoice(const std::string &name) = 0;
  // rate: -10 (slowest) to 10 (fastest), 0 normal; outside that range: false, default
  // kept. speed: the user's factor on top of it (speech_rate.hpp maps it per synthesiser).
  virtual bool setRate(int rate, double speed) = 0;
  // 0 to 100; outside that range: false, default kept.
  virtual bool setVolume(int volume) = 0;
  // The name of the voice that speaks now.
  [[nodiscard]] virtual std::string currentVoice() = 0;
  // Speaks UTF-8 text as plain text (no markup), returning when the speech has ended.
  virtual Status speak(std::string_view text) = 0;

  // Where the voice is, as the synthesiser tells it (a word boundary, an index mark): the
  // byte offset into the text given to speak() of the word it has reached. Called from any
  // thread while speak() runs. A synthesiser that tells nothing never calls it.
  using ProgressSink = std::function<void(std::size_t byteOffset)>;
  void onProgress(ProgressSink sink) { progress_ = std::move(sink); }

protected:
  void reportProgress(std::size_t byteOffset) const {
    if (progress_) {
      progress_(byteOffset);
    }
  }

private:
  ProgressSink progress_;
};

// The platform's synthesiser, speaking to the default audio output.
[[nodiscard]] Result<std::unique_ptr<SpeechEngine>> createSpeechEngine();

} // namespace tovik::speech
