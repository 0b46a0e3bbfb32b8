#include "platform/win32/wide.hpp"
#include "tray/tray_identity.hpp"
#include "tray/tray_ui.hpp"
#include "tray/win32/tray_window.hpp"

namespace tovik::tray {

int showMessageBox(const std::string &text, unsigned flags) {
  const std::wstring body = text.find('\0') == std::string::npos ? platform::win32::toWide(text) : std::wstring();
  return ::MessageBoxW(trayWindow(), body.c_str(), platform::win32::toWide(std::string(kBoxTitle)).c_str(),
                       flags | MB_SETFOREGROUND);
}

} // namespace tovik::tray
