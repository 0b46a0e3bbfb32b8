#pragma once

#include "common/error.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik::tray {

struct LanguageEntry {
  std::string_view code;
  std::string_view label;
};

// The Dictation Language submenu, in menu order (its ids are 1100 + position).
inline constexpr std::array<LanguageEntry, 16> kLanguageTable = {{
    {"auto", "Automatic detection"},
    {"en", "English"},
    {"it", "Italiano - Italian"},
    {"es", "Español - Spanish"},
    {"fr", "Français - French"},
    {"de", "Deutsch - German"},
    {"pt", "Português - Portuguese"},
    {"hi", "हिन्दी - Hindi"},
    {"ja", "日本語 - Japanese"},
    {"zh", "中文 - Chinese"},
    {"nl", "Nederlands - Dutch"},
    {"pl", "Polski - Polish"},
    {"ko", "한국어 - Korean"},
    {"ar", "العربية - Arabic"},
    {"ru", "Русский - Russian"},
    {"tr", "Türkçe - Turkish"},
}};

// The stored preference as the menu shows it: a table code, else "en".
[[nodiscard]] std::string currentLanguageSelection(const std::filesystem::path &file);

// Refuses anything outside the table; replaces the file atomically with the code and LF.
Status saveLanguageSelection(const std::filesystem::path &file, std::string_view code);

} // namespace tovik::tray
