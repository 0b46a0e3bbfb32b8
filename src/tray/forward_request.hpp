#pragma once

#include "tray/controller_log.hpp"

namespace tovik::tray {

// What a later copy asks of the running tray.
enum class TrayRequest { showWindow, restartHelper, checkUpdates };

// Hands the request to this user's running tray; false when none took it (then the
// later copy leaves as before). Linux: through the session bus; Windows: not offered.
bool forwardToRunningTray(TrayRequest request, ControllerLog &log);

} // namespace tovik::tray
