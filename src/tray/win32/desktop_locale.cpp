#include "tray/desktop_locale.hpp"

#include "platform/win32/wide.hpp"

namespace tovik::tray {

std::string desktopLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) {
    return {};
  }
  return platform::win32::toUtf8(name);
}

} // namespace tovik::tray
