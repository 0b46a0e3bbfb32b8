#include "tray/request_quit.hpp"

#include "platform/win32/wide.hpp"
#include "tray/tray_identity.hpp"

namespace tovik::tray {

bool signalExistingTrayToClose(const TrayPaths & /*paths*/, ControllerLog & /*log*/) {
  // Window classes are per desktop session: only this user's tray can be found here.
  HWND window = ::FindWindowW(platform::win32::toWide(std::string(kWindowClassName)).c_str(), nullptr);
  if (window == nullptr) {
    return false;
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  return true;
}

} // namespace tovik::tray
