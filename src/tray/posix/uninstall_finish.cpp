#include "common/paths.hpp"
#include "tray/message_box.hpp"
#include "tray/uninstaller.hpp"

namespace tovik::tray {

// A running program may delete its own folder here: everything is removed directly.
bool finishUninstall(const installation::UninstallPlan &plan, ControllerLog &log) {
  log.line("Removing " + pathToUtf8(plan.installDir) + ", the visible extension folder and the desktop entries");
  // From here on nothing is logged: the log lies in the folder being removed.
  const auto left = installation::removeProductFiles(plan, kRemovalPasses, kRemovalPause);
  if (!left.empty()) {
    showMessageBox(installation::leftoverMessage(left), kBoxWarning);
  }
  return true;
}

int runUninstallCleanup(const std::vector<std::string> & /*arguments*/) {
  return 1; // Windows only
}

} // namespace tovik::tray
