#pragma once

#include "common/error.hpp"
#include "speech_worker/speech_engine.hpp"
#include "tray/controller_log.hpp"
#include "tray/tray_paths.hpp"

#include <functional>
#include <string>
#include <vector>

// What each desktop provides: the notification-area window on Windows, a
// StatusNotifierItem with a GTK menu on Linux.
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

// A message box titled "Tovik AI Sayvo", brought to the foreground, owned by the tray
// window once it exists; returns the button that closed it (6 for Yes), 0 when none
// could be shown.
int showMessageBox(const std::string &text, unsigned flags);

// --request-quit: asks the running tray of this user to quit; false when none was found.
bool signalExistingTrayToClose(const TrayPaths &paths, ControllerLog &log);

// What a later copy asks of the running tray.
enum class TrayRequest { showWindow, restartHelper, checkUpdates };

// Hands the request to this user's running tray; false when none took it (then the
// later copy leaves as before). Linux: through the session bus; Windows: not offered.
bool forwardToRunningTray(TrayRequest request, ControllerLog &log);

// --open-extensions: opens Chrome on chrome://extensions/; false when Chrome could not be started.
bool openChromeExtensions(const TrayPaths &paths, ControllerLog &log);

// The enabled system voices with their languages, in the system's order.
[[nodiscard]] Result<std::vector<speech::VoiceInfo>> listSystemVoices();

// The desktop's language as a locale name (de_DE.UTF-8 on Linux, de-DE on Windows); empty when unknown.
[[nodiscard]] std::string desktopLocaleName();

} // namespace tovik::tray
