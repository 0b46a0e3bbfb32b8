#include "tray/desktop_locale.hpp"

#include "platform/environment.hpp"

namespace tovik::tray {

std::string desktopLocaleName() {
  // The order the C library gives message languages: LANGUAGE's first entry, LC_ALL, LC_MESSAGES, LANG.
  if (auto list = platform::environmentVariable("LANGUAGE"); list && !list->empty()) {
    return list->substr(0, list->find(':'));
  }
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = platform::environmentVariable(name); value && !value->empty()) {
      return *value;
    }
  }
  return {};
}

} // namespace tovik::tray
