#include "tray/language_menu.hpp"

#include "settings/language_file.hpp"
#include "tray/controller_log.hpp"

namespace tovik::tray {

std::string currentLanguageSelection(const std::filesystem::path &file) {
  // The shared reader already trims, lower-cases and falls back to "en"; every code it
  // accepts is in the table.
  return readLanguageSelection(file);
}

Status saveLanguageSelection(const std::filesystem::path &file, std::string_view code) {
  bool known = false;
  for (const auto &entry : kLanguageTable) {
    known = known || entry.code == code;
  }
  if (!known) {
    return Error{"unsupported speech language " + quotedLiteral(code)};
  }
  return tovik::saveLanguageSelection(file, code, LineEnd::lf);
}

} // namespace tovik::tray
