#include "tray/tray_main.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "platform/environment.hpp"
#include "platform/single_instance.hpp"
#include "tray/chrome.hpp"
#include "tray/forward_request.hpp"
#include "tray/message_box.hpp"
#include "tray/request_quit.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_identity.hpp"
#include "tray/tray_ui.hpp"
#include "tray/uninstaller.hpp"

#include <algorithm>

#include <exception>

namespace tovik::tray {

namespace {
platform::SingleInstanceKey instanceKey(const TrayPaths &paths) {
  // Linux: the user's runtime directory is private to the user and lives as long as the
  // session; without one the install directory serves.
  std::filesystem::path lockFolder = paths.base;
  if (auto runtime = platform::environmentVariable("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    lockFolder = pathFromUtf8(*runtime);
  }
  return {std::string(kMutexName), lockFolder / std::string(kLockFileName)};
}

// From the system's list of installed apps or the menu entry's action, beside a running tray or
// without one: no icon here, and the helper is the installed one found on its port.
void runUninstallMode(const TrayPaths &paths, ControllerLog &log) {
  HelperSupervisor helper(paths, log, kHelperPort, {});
  uninstall(paths, log, UninstallSteps{[&helper] { helper.stopHelper(); }, [] {}});
}

std::string_view requestName(TrayRequest request) {
  switch (request) {
  case TrayRequest::restartHelper:
    return "restart helper";
  case TrayRequest::checkUpdates:
    return "check for updates";
  case TrayRequest::showWindow:
    break;
  }
  return "show window";
}

int runTrayProgram(const TrayPaths &paths, ControllerLog &log, TrayRequest request) {
  auto instance = platform::acquireSingleInstance(instanceKey(paths));
  if (!instance) {
    log.line("Single-instance check failed: " + instance.error().message);
    showMessageBox(instance.error().message, kBoxError);
    return 1;
  }
  if (!instance.value().acquired()) {
    if (forwardToRunningTray(request, log)) {
      log.line("Second tray launch handed to the running tray: " + std::string(requestName(request)));
    } else {
      log.line("Second normal tray launch ignored because an instance is already running");
    }
    return 0;
  }
  log.line("Controller starting version=" + std::string(kVersionText) + " build=" + std::to_string(kTrayBuildNumber));

  TrayController controller(paths, log);
  // Started for a request with no tray running: the helper starts anyway; an update
  // check runs once the tray is ready.
  if (request == TrayRequest::checkUpdates) {
    controller.commandWhenReady(kCheckUpdatesItem);
  }
  controller.start();
  Status tray = runTrayUi(controller, paths, log);
  if (!tray) {
    log.line("Tray failure: " + tray.error().message);
    controller.trayFailed();
    showMessageBox(tray.error().message, kBoxError);
    return 1;
  }
  return 0;
}
} // namespace

int trayMain(const std::vector<std::string> &arguments) {
  const TrayPaths paths = currentTrayPaths();
  ControllerLog log(paths.controllerLog());
  try {
    // The first recognised option decides; these modes run beside a running tray.
    for (const auto &argument : arguments) {
      if (argument == "--uninstall") {
        runUninstallMode(paths, log);
        return 0;
      }
      if (argument == kFinishUninstallOption) {
        const auto at = std::find(arguments.begin(), arguments.end(), argument);
        return runUninstallCleanup({std::next(at), arguments.end()});
      }
      if (argument == "--request-quit") {
        return signalExistingTrayToClose(paths, log) ? 0 : 1;
      }
      // The launcher's actions (Linux desktop entry): to the running tray, else a tray starts.
      if (argument == "--restart-helper") {
        return runTrayProgram(paths, log, TrayRequest::restartHelper);
      }
      if (argument == "--check-updates") {
        return runTrayProgram(paths, log, TrayRequest::checkUpdates);
      }
      if (argument == "--open-extensions") {
        return openChromeExtensions(paths, log) ? 0 : 1;
      }
    }
    return runTrayProgram(paths, log, TrayRequest::showWindow);
  } catch (const std::exception &failure) {
    log.line(std::string("FATAL exception recovered in main: ") + failure.what());
    showMessageBox("Tovik recovered from an unexpected controller error.\r\n\r\n" + std::string(kSeeLogText),
                   kBoxError);
    return 1;
  }
}

} // namespace tovik::tray
