#pragma once

#include "common/error.hpp"
#include "installation/install_paths.hpp"

#include <filesystem>
#include <vector>

// How the installed product appears to the desktop: Windows shortcuts and the uninstall
// entry in the registry, or the Linux menu entry (with its "Uninstall" action) and the
// autostart entry.
namespace tovik::installation {

// The menu entry that starts the tray program.
Status createMenuEntry(const InstallPaths &paths);
// The same entry started at every sign-in.
Status enableStartAtLogin(const InstallPaths &paths);
// Windows' list of installed apps. Linux: the menu entry's "Uninstall" action serves.
Status createUninstallEntry(const InstallPaths &paths);
// A shortcut on the desktop made by older versions; errors ignored.
void removeOldDesktopShortcut(const InstallPaths &paths);

// What the uninstaller takes away again.
// The files createMenuEntry and enableStartAtLogin write (shortcuts, or desktop entries).
[[nodiscard]] std::vector<std::filesystem::path> registrationEntries(const InstallPaths &paths);
// The install directory as the installer recorded it: the uninstall entry's InstallLocation
// on Windows (without the entry, the one place the installer installs to); on Linux, where
// the menu entry is the only record, that place.
[[nodiscard]] Result<std::filesystem::path> registeredInstallDirectory(const InstallPaths &paths);
// Windows: the uninstall entry with everything below it; a missing key is no error.
// Linux: nothing (the "Uninstall" action goes with the menu entry).
Status removeUninstallEntry();

} // namespace tovik::installation
