#include "tray/tray_paths.hpp"

#include "platform/self_path.hpp"

namespace tovik::tray {

TrayPaths currentTrayPaths() {
  if (auto self = platform::currentExecutablePath()) {
    return TrayPaths{self.value().parent_path()};
  }
  std::error_code error;
  return TrayPaths{std::filesystem::current_path(error)};
}

} // namespace tovik::tray
