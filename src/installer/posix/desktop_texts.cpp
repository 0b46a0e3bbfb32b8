#include "installer/desktop_texts.hpp"

namespace tovik::installer {

const char *const kChromeRequired =
    "Google Chrome or Chromium is required. Install one of them and run this installer again.";
const char *const kTrayNotReady = "Tovik installed, but the system-tray control did not start correctly.";
const char *const kTrayReadyLog = "System-tray control reported READY";
const char *const kRestartChrome = "Please restart Google Chrome or Chromium to refresh the extension.";

} // namespace tovik::installer
