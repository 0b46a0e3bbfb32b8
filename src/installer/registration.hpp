#pragma once

#include "common/error.hpp"
#include "installer/install_paths.hpp"

// How the installed product appears to the desktop: Windows shortcuts and the uninstall
// entry in the registry, or the Linux menu entry (with its "Uninstall" action) and the
// autostart entry.
namespace tovik::installer {

// The menu entry that starts the tray program.
Status createMenuEntry(const InstallPaths &paths);
// The same entry started at every sign-in.
Status enableStartAtLogin(const InstallPaths &paths);
// Windows' list of installed apps. Linux: the menu entry's "Uninstall" action serves.
Status createUninstallEntry(const InstallPaths &paths);
// A shortcut on the desktop made by older versions; errors ignored.
void removeOldDesktopShortcut(const InstallPaths &paths);

} // namespace tovik::installer
