#include "installer/desktop_session.hpp"

#include "platform/environment.hpp"

namespace tovik::installer {

bool desktopSessionPresent() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    auto value = platform::environmentVariable(name);
    if (value && !value->empty()) {
      return true;
    }
  }
  return false;
}

} // namespace tovik::installer
