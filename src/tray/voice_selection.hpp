#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::tray {

// At most this many voices are offered (menu ids 1011-1013).
inline constexpr std::size_t kVoiceChoiceLimit = 3;

// The stored voice, trimmed; empty (the system default) when missing or unreadable.
[[nodiscard]] std::string currentVoiceSelection(const std::filesystem::path &file);

// Stores the trimmed name, replacing the file atomically; an empty name deletes the file
// (already gone counts as done).
Status saveVoiceSelection(const std::filesystem::path &file, std::string_view name);

// Up to three voices from the installed list (blank and repeated names, ignoring letter
// case, dropped): first one voice for each of "Zira", "David" and "Mark", then the rest
// in listing order.
[[nodiscard]] std::vector<std::string> chooseVoiceChoices(const std::vector<std::string> &installed);

} // namespace tovik::tray
