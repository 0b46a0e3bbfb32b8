#pragma once

#include "installation/install_paths.hpp"

namespace tovik::tray {

// Every file the tray controller uses lies in its own folder, the install directory, so
// the whole tree moves together.
using TrayPaths = installation::InstalledFiles;

// The folder of the running executable; the current directory when it cannot be found.
[[nodiscard]] TrayPaths currentTrayPaths();

} // namespace tovik::tray
