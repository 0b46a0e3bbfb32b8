#pragma once

#include "tray/tray_paths.hpp"

namespace tovik::tray {

// tray.ready ("ready") then tray.pid (decimal, no line end): the installer waits for both.
void writeTrayMarkers(const TrayPaths &paths);
void removeTrayMarkers(const TrayPaths &paths);

} // namespace tovik::tray
