#include "tray/uninstaller.hpp"

#include "common/paths.hpp"
#include "installation/registration.hpp"
#include "installation/running_copy.hpp"
#include "tray/message_box.hpp"

#include <cstdlib>

namespace tovik::tray {

namespace {

// This product has no Python runtime: the helper and its speech components take its place.
constexpr std::string_view kConfirmation =
    "Uninstall Tovik AI Sayvo?\r\n\r\nThis removes the Tovik application, its local helper, speech "
    "components/models, startup entry, logs, and local extension files. Remove the Tovik AI Sayvo Chrome "
    "extension manually if still present.";

Result<installation::UninstallPlan> checkedPlan(const TrayPaths &paths) {
  auto user = installation::userInstallPaths();
  if (!user) {
    return user.error();
  }
  auto registered = installation::registeredInstallDirectory(user.value());
  if (!registered) {
    return registered.error();
  }
  return installation::planUninstall(user.value(), registered.value(), paths.base);
}

} // namespace

void uninstall(const TrayPaths &paths, ControllerLog &log, const UninstallSteps &steps) {
  if (showMessageBox(std::string(kConfirmation), kBoxYesNoWarning) != platform::MessageAnswer::yes) {
    return;
  }
  log.line("Uninstall requested");
  // Checked before anything changes: a copy run from anywhere else deletes nothing.
  auto plan = checkedPlan(paths);
  if (!plan) {
    log.line("Uninstall refused, nothing was deleted: " + plan.error().message);
    showMessageBox("Tovik AI Sayvo was not uninstalled, and nothing was deleted:\r\n\r\n" + plan.error().message,
                   kBoxError);
    return;
  }
  steps.stopHelper();
  steps.removeIcon();
  // A tray that runs beside this copy (uninstall from the system's list), and whatever else
  // runs from the install directory; nothing of the same name elsewhere.
  for (const auto &failure : installation::endProductProcesses(plan.value().installDir)) {
    log.line("Could not end a process of the installed copy: " + failure);
  }
  if (finishUninstall(plan.value(), log)) {
    // Only now that the removal is under way: while the entry is there, an uninstall that
    // could not be handed over can be started again from the list of installed apps.
    if (Status removed = installation::removeUninstallEntry(); !removed) {
      showMessageBox("Tovik could not remove its entry from the list of installed apps:\r\n\r\n" +
                         removed.error().message,
                     kBoxWarning);
    }
    // Nothing more of this process may run: the install directory, its log included, is gone
    // or about to go, and the single-instance lock ends with the process.
    std::_Exit(0);
  }
}

} // namespace tovik::tray
