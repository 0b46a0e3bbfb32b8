#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::recognition {

// `config.json` beside a converted Whisper model. Every member is optional in the file.
struct WhisperConfig {
  std::vector<int> suppressIds;      // never generated
  std::vector<int> suppressIdsBegin; // never generated as the first token of a text
  std::vector<int> langIds;          // the language tokens of a multilingual model
  std::vector<std::pair<int, int>> alignmentHeads;
};

[[nodiscard]] Result<WhisperConfig> parseWhisperConfig(std::string_view json);
// A missing file is an empty configuration, as for models converted without one.
[[nodiscard]] Result<WhisperConfig> readWhisperConfig(const std::filesystem::path &file);

} // namespace tovik::recognition
