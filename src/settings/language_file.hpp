#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// language-selection.txt: the one stored speech-language preference shared by the
// helper, the tray controller, the installer and every chat tab.
namespace tovik {

inline constexpr std::string_view kLanguageSelectionFileName = "language-selection.txt";

// How many characters of the file a reader looks at.
inline constexpr std::size_t kLanguageFileReadLimit = 32;

enum class LineEnd {
  crLf, // the helper's writer
  lf,   // the installer's and the tray controller's writers
};

// "auto" or a supported code read from the file's content, else "en".
[[nodiscard]] std::string parseLanguageSelection(std::string_view content);

// The stored preference; a missing or unreadable file gives "en".
[[nodiscard]] std::string readLanguageSelection(const std::filesystem::path &file);

// Replaces the file whole: readers see the old or the new preference, never a mix, and
// a failed write leaves the old file as it was. `code` is already validated.
Status saveLanguageSelection(const std::filesystem::path &file, std::string_view code, LineEnd lineEnd);

} // namespace tovik
