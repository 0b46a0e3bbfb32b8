#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tovik::recognition {

// Mono samples in [-1, 1] at the file's own rate.
struct Audio {
  std::vector<float> samples;
  std::uint32_t sampleRate = 0;
};

// RIFF/WAVE with PCM of 8, 16, 24 or 32 bits or 32-bit IEEE float (also inside
// WAVE_FORMAT_EXTENSIBLE), any number of channels, mixed to mono by averaging. A data
// chunk that announces more bytes than the file holds (a writer that never finished
// its header) is read as far as whole frames go.
[[nodiscard]] Result<Audio> parseWav(std::string_view bytes);
[[nodiscard]] Result<Audio> readWavFile(const std::filesystem::path &file);

// What parseWav would read, from the chunk headers alone: nothing is decoded and nothing
// the size of the audio is allocated, so a claim can be checked before it costs anything.
struct WavLayout {
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  std::size_t frames = 0; // whole frames present in the bytes, not the count announced
  // Where the samples begin, the bytes of one frame and the data size the chunk announces:
  // from the first bytes of a file, what the whole of it will hold.
  std::size_t dataOffset = 0;
  std::uint16_t blockAlign = 0;
  std::uint32_t dataBytes = 0;
};
[[nodiscard]] Result<WavLayout> readWavLayout(std::string_view bytes);

} // namespace tovik::recognition
