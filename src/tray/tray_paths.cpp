#include "tray/tray_paths.hpp"

#include "common/paths.hpp"
#include "platform/self_path.hpp"

namespace tovik::tray {

std::filesystem::path TrayPaths::helper() const {
  return base / pathFromUtf8(std::string("ai_sayvo_server") + TOVIK_EXECUTABLE_SUFFIX);
}

TrayPaths currentTrayPaths() {
  if (auto self = platform::currentExecutablePath()) {
    return TrayPaths{self.value().parent_path()};
  }
  std::error_code error;
  return TrayPaths{std::filesystem::current_path(error)};
}

} // namespace tovik::tray
