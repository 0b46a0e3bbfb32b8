#pragma once

#include "tray/controller_log.hpp"
#include "tray/tray_paths.hpp"

namespace tovik::tray {

// --request-quit: asks the running tray of this user to quit; false when none was found.
bool signalExistingTrayToClose(const TrayPaths &paths, ControllerLog &log);

} // namespace tovik::tray
