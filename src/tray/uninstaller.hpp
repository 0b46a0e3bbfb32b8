#pragma once

#include "installation/uninstall_rules.hpp"
#include "tray/controller_log.hpp"
#include "tray/tray_paths.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tovik::tray {

// What the program that uninstalls contributes: the tray stops its own helper and removes
// its icon; a copy started with --uninstall stops the installed helper and has no icon.
struct UninstallSteps {
  std::function<void()> stopHelper;
  std::function<void()> removeIcon;
};

// "Uninstall Tovik AI Sayvo..." and --uninstall. Returns only when the user declined, the
// folder is not the registered install directory (nothing is deleted then) or the removal
// could not be handed over; otherwise the process ends with exit code 0.
void uninstall(const TrayPaths &paths, ControllerLog &log, const UninstallSteps &steps);

// The removal itself, after the helper has stopped and the other copies have ended. Linux
// removes everything directly; Windows cannot delete the folder of a running program and
// hands it to a copy of this program in the temporary folder that waits for this process to
// end. False, after telling the user, when that could not be done.
bool finishUninstall(const installation::UninstallPlan &plan, ControllerLog &log);

// The Windows copy's mode: `arguments` are those after its own option. Exit status.
int runUninstallCleanup(const std::vector<std::string> &arguments);

// The option that starts that mode; never offered to the user.
inline constexpr std::string_view kFinishUninstallOption = "--finish-uninstall";

// Removal passes and their spacing: a file held open by another program gets about 20 s.
inline constexpr int kRemovalPasses = 20;
inline constexpr std::chrono::milliseconds kRemovalPause{1000};

} // namespace tovik::tray
