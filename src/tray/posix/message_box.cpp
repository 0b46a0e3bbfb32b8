#include "tray/message_box.hpp"

namespace tovik::tray {

platform::MessageAnswer showMessageBox(const std::string &text, platform::MessageBoxStyle style) {
  return platform::showMessageBox(kBoxTitle, text, style);
}

} // namespace tovik::tray
