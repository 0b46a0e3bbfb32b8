#pragma once

#include "tray/controller_log.hpp"
#include "tray/tray_paths.hpp"

namespace tovik::tray {

// --open-extensions: opens Chrome on chrome://extensions/, with a box saying what to do by hand
// when Chrome is not found or cannot be started (then false).
bool openChromeExtensions(const TrayPaths &paths, ControllerLog &log);

} // namespace tovik::tray
