#pragma once

#include "installer/install_log.hpp"
#include "installer/install_paths.hpp"
#include "installer/installer_ui.hpp"

namespace tovik::installer {

struct InstallOptions {
  // No prompt, no boxes, no browser: the exit status and the log say what happened.
  bool silent = false;
  // Where answers of the helper's /health are written while waiting for it.
  std::filesystem::path scratchFile;
};

// The whole run: prompt, progress window, stages, final or error box. Returns the exit
// status: 0 for success or a cancelled prompt, 1 after a failure.
int runInstaller(const InstallPaths &paths, InstallerUi &ui, const InstallOptions &options);

} // namespace tovik::installer
