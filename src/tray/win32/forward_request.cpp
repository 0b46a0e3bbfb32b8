#include "tray/forward_request.hpp"

namespace tovik::tray {

// A later copy on Windows leaves silently: the notification-area icon is always there to use.
bool forwardToRunningTray(TrayRequest /*request*/, ControllerLog & /*log*/) {
  return false;
}

} // namespace tovik::tray
