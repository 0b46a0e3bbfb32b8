#pragma once

#include "common/error.hpp"
#include "installation/install_paths.hpp"

namespace tovik::installer {

// Windows: "Tovik AI Sayvo.exe.manifest" beside the tray program, declaring it a current
// per-user application (asInvoker, supported systems) so that Windows' compatibility
// assistant does not take the uninstaller for a failed old setup program. Linux: nothing.
Status writeControllerManifest(const installation::InstallPaths &paths);

} // namespace tovik::installer
