#pragma once

#include "common/error.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::helper {

struct ListedVoice {
  std::string name;
  // ISO 639-1 codes, lower case; a voice may speak several.
  std::vector<std::string> languages;
};

// The system's voices, as the speech worker lists them: the helper itself never loads a
// synthesiser, so the list is the one the worker would choose from. A worker that has not
// answered within `patience` is ended.
[[nodiscard]] Result<std::vector<ListedVoice>> listSystemVoices(const std::filesystem::path &worker,
                                                                std::chrono::milliseconds patience);

// The worker's listing: one line per voice, its name, a tab, its codes joined by commas.
// Blank names and repeated names (ignoring letter case) are dropped.
[[nodiscard]] std::vector<ListedVoice> parseVoiceListing(std::string_view listing);

// GET /voices: {"ok": true, "default_voice": the process's voice (the tray's choice, empty
// for the system default), "voices": [{"name": ..., "languages": [...]}, ...]}.
[[nodiscard]] std::string voicesJson(const std::vector<ListedVoice> &voices, std::string_view defaultVoice);

} // namespace tovik::helper
