#include "installation/install_paths.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "platform/known_folders.hpp"

namespace tovik::installation {

std::string executableName(std::string_view stem) {
  return std::string(stem) + TOVIK_EXECUTABLE_SUFFIX;
}

std::filesystem::path InstalledFiles::controller() const {
  return base / pathFromUtf8(executableName(kProductName));
}

std::filesystem::path InstalledFiles::helper() const {
  return base / pathFromUtf8(executableName("ai_sayvo_server"));
}

Result<InstallPaths> installPaths(const std::filesystem::path &installerProgram) {
  auto paths = userInstallPaths();
  if (paths) {
    paths.value().payload = installerProgram.parent_path().parent_path() / "payload";
  }
  return paths;
}

Result<InstallPaths> userInstallPaths() {
  InstallPaths paths;
  auto local = platform::localAppDataDirectory();
  if (!local) {
    return local.error();
  }
  auto home = platform::userProfileDirectory();
  if (!home) {
    return home.error();
  }
  auto config = platform::roamingAppDataDirectory();
  if (!config) {
    return config.error();
  }
  paths.localDataDir = local.value();
  paths.installDir = local.value() / "Tovik-AI-Sayvo";
  paths.extensionFolder = home.value() / "Tovik AI Sayvo Extension";
  paths.configDir = config.value();
  return paths;
}

} // namespace tovik::installation
