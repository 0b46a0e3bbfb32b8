#include "tray/tray_markers.hpp"

#include "platform/process_info.hpp"

#include <fstream>

namespace tovik::tray {

void writeTrayMarkers(const TrayPaths &paths) {
  {
    std::ofstream ready(paths.trayReady(), std::ios::binary | std::ios::trunc);
    ready << "ready";
  }
  std::ofstream pid(paths.trayPid(), std::ios::binary | std::ios::trunc);
  pid << platform::currentProcessId();
}

void removeTrayMarkers(const TrayPaths &paths) {
  std::error_code ignored;
  std::filesystem::remove(paths.trayPid(), ignored);
  std::filesystem::remove(paths.trayReady(), ignored);
}

} // namespace tovik::tray
