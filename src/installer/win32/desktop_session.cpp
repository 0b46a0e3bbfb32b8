#include "installer/desktop_session.hpp"

namespace tovik::installer {

bool desktopSessionPresent() {
  return true;
}

} // namespace tovik::installer
