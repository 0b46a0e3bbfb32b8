#pragma once

// Texts that name the desktop the product runs on.
namespace tovik::installer {

extern const char *const kChromeRequired;
extern const char *const kTrayNotReady;
extern const char *const kTrayReadyLog;
extern const char *const kRestartChrome;

} // namespace tovik::installer
