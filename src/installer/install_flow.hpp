#pragma once

#include "installation/install_paths.hpp"
#include "installer/install_log.hpp"
#include "installer/installer_ui.hpp"
#include "platform/single_instance.hpp"

namespace tovik::installer {

struct InstallOptions {
  // No prompt, no boxes, no browser: the exit status and the log say what happened.
  bool silent = false;
  // --started-by-updater: the tray's updater started this run after the user said Yes there.
  bool startedByUpdater = false;
  // Where answers of the helper's /health are written while waiting for it.
  std::filesystem::path scratchFile;
};

// Held by the installer that runs for this user: a second one would stop, copy over and
// register the same install directory at the same time. The session's named mutex, or a
// lock file in the user's runtime directory (beside the install directory without one).
[[nodiscard]] platform::SingleInstanceKey installerLockKey(const installation::InstallPaths &paths);

// What a second installer says, in its box and on the terminal.
inline constexpr std::string_view kInstallerAlreadyRunning =
    "Another Tovik AI Sayvo installer is already running. Let it finish, then start this one again if it is "
    "still needed.";

// The whole run: prompt, progress window, stages, final or error box. Returns the exit
// status: 0 for success or a cancelled prompt, 1 after a failure, while another installer
// of this user runs, or for an update the updater started with an older package (nothing
// is changed then).
int runInstaller(const installation::InstallPaths &paths, InstallerUi &ui, const InstallOptions &options);

} // namespace tovik::installer
