#include "tray/updater.hpp"

namespace tovik::tray {

std::string_view updatePlatformName() {
  return "Windows";
}
std::string_view updateInstallerName() {
  return "Install Tovik AI Sayvo.exe";
}

} // namespace tovik::tray
