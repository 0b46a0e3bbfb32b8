#include "recognition/audio_bounds.hpp"

#include <string>

namespace tovik::recognition {

Status checkDictationAudio(std::uint32_t sampleRate, std::size_t frames) {
  switch (dictationAudioFault(sampleRate, frames)) {
  case AudioFault::sampleRate:
    return Error{"audio sample rate of " + std::to_string(sampleRate) + " Hz is outside " +
                 std::to_string(kMinDictationSampleRate) + "-" + std::to_string(kMaxDictationSampleRate) + " Hz"};
  case AudioFault::tooLong:
    return Error{"audio is longer than " + std::to_string(kMaxDictationSeconds) + " s"};
  case AudioFault::none:
    break;
  }
  return {};
}

} // namespace tovik::recognition
