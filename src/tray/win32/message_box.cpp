#include "tray/message_box.hpp"

#include "tray/win32/tray_window.hpp"

namespace tovik::tray {

platform::MessageAnswer showMessageBox(const std::string &text, platform::MessageBoxStyle style) {
  return platform::showMessageBox(kBoxTitle, text, style, trayWindow());
}

} // namespace tovik::tray
