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

} // namespace tovik::recognition
