#include "tray/updater.hpp"

namespace tovik::tray {

std::string_view updatePlatformName() {
  return "Linux";
}
std::string_view updateInstallerName() {
  return "Install Tovik AI Sayvo";
}

} // namespace tovik::tray
