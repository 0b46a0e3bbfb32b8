#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <cstdint>

// What dictation audio can be. A WAV header may claim any sample rate, and resampling to
// 16 kHz costs in proportion to the length the claim implies (200 frames said to be at
// 1 Hz are 200 s, 3.2 million samples), so rate and length are checked before any sample
// is touched.
namespace tovik::recognition {

// Telephone-band microphones record at 8 kHz; audio interfaces reach 192 kHz.
inline constexpr std::uint32_t kMinDictationSampleRate = 8000;
inline constexpr std::uint32_t kMaxDictationSampleRate = 192000;
// The page ends a recording after 300 s; the margin covers its last buffers and a client
// that counts a little differently.
inline constexpr std::uint32_t kMaxDictationSeconds = 360;

enum class AudioFault { none, sampleRate, tooLong };

[[nodiscard]] constexpr AudioFault dictationAudioFault(std::uint32_t sampleRate, std::size_t frames) {
  if (sampleRate < kMinDictationSampleRate || sampleRate > kMaxDictationSampleRate) {
    return AudioFault::sampleRate;
  }
  if (static_cast<std::uint64_t>(frames) > std::uint64_t{sampleRate} * kMaxDictationSeconds) {
    return AudioFault::tooLong;
  }
  return AudioFault::none;
}

// The same check as an error for the engine's callers.
[[nodiscard]] Status checkDictationAudio(std::uint32_t sampleRate, std::size_t frames);

} // namespace tovik::recognition
