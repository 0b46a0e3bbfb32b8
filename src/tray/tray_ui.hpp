#pragma once

#include "common/error.hpp"
#include "tray/controller_log.hpp"
#include "tray/tray_paths.hpp"

#include <functional>

// The tray's icon and menu: the notification-area window on Windows, a StatusNotifierItem
// with a GTK menu on Linux.
namespace tovik::tray {

class TrayController;

// The running tray's user interface, as the controller sees it.
class TrayUi {
public:
  TrayUi() = default;
  TrayUi(const TrayUi &) = delete;
  TrayUi &operator=(const TrayUi &) = delete;
  virtual ~TrayUi() = default;

  // Runs the task on the UI thread; callable from any thread.
  virtual void runOnUiThread(std::function<void()> task) = 0;
  // The menu's content may have changed (UI thread).
  virtual void menuStateChanged() = 0;
  // Removes the icon and ends the loop (UI thread).
  virtual void endLoop() = 0;
  // Removes the icon only; the loop goes on (UI thread).
  virtual void removeIcon() = 0;
};

// Shows the tray's icon and menu and runs the loop until Quit; writes tray.ready and
// tray.pid once the icon is shown and deletes them when the loop ends.
Status runTrayUi(TrayController &controller, const TrayPaths &paths, ControllerLog &log);

} // namespace tovik::tray
