#include "tray/chrome.hpp"

#include "common/paths.hpp"
#include "installation/chrome.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "tray/message_box.hpp"

namespace tovik::tray {

bool openChromeExtensions(const TrayPaths & /*paths*/, ControllerLog &log) {
  const auto chrome = installation::findChrome();
  if (!chrome) {
    showMessageBox("Google Chrome was not found.\r\nPlease install Google Chrome, then open chrome://extensions/ to "
                   "finish setup.",
                   kBoxWarning);
    return false;
  }
  // Chrome on Linux takes the address on its command line, so nothing is typed anywhere. It
  // may outlive the tray by days: it works in the user's own folder, not in the install folder
  // the tray works in (which an uninstall removes).
  const auto neutral = platform::userProfileDirectory();
  auto started = platform::startProgram(platform::ProcessSpec{
      *chrome, {"--new-window", "chrome://extensions/"}, neutral ? neutral.value() : std::filesystem::path()});
  if (!started) {
    log.line("Could not launch Chrome for extension setup: " + started.error().message);
    showMessageBox("Chrome could not be opened automatically.\r\nPlease open Chrome and go to:\r\nchrome://extensions/",
                   kBoxWarning);
    return false;
  }
  log.line("Chrome opened on chrome://extensions/ (" + pathToUtf8(*chrome) + ")");
  return true;
}

} // namespace tovik::tray
