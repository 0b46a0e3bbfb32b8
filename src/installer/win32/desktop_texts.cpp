#include "installer/desktop_texts.hpp"

namespace tovik::installer {

const char *const kChromeRequired = "Google Chrome is required. Install Chrome and run this installer again.";
const char *const kTrayNotReady = "Tovik installed, but the Windows system-tray control did not start correctly.";
const char *const kTrayReadyLog = "Windows system-tray control reported READY";
const char *const kRestartChrome = "Please restart Google Chrome to refresh the extension.";

} // namespace tovik::installer
