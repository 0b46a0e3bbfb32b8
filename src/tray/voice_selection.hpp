#pragma once

#include "common/error.hpp"
#include "speech_worker/speech_engine.hpp"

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

// The language whose voices the Voice menu offers first: the stored dictation language, or for
// "auto" the desktop's (a locale name such as de_DE.UTF-8 or de-DE); English when neither names one.
[[nodiscard]] std::string voiceMenuLanguage(std::string_view selection, std::string_view desktopLocale);

// Up to three voices from the installed list (blank and repeated names, ignoring letter case,
// dropped): voices that speak the language first, then English ones, then the rest; within
// each group one voice for each of "Zira", "David" and "Mark" leads, then listing order.
[[nodiscard]] std::vector<std::string> chooseVoiceChoices(const std::vector<speech::VoiceInfo> &installed,
                                                          std::string_view language);

} // namespace tovik::tray
