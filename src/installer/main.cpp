// Install-Tovik-AI-Sayvo: installs or updates Tovik AI Sayvo for the current user from the
// package the launcher unpacked around it.
#include "installation/install_paths.hpp"
#include "installer/install_flow.hpp"
#include "platform/arguments.hpp"
#include "platform/library_search.hpp"
#include "platform/self_path.hpp"

#include <iostream>

namespace {

int install(const std::vector<std::string> &arguments) {
  using namespace tovik::installer;
  InstallOptions options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--silent") {
      options.silent = true;
    } else if (arguments[i] == "--started-by-updater") {
      options.startedByUpdater = true;
    } else {
      std::cerr << "Install-Tovik-AI-Sayvo: unknown option " << arguments[i]
                << " (only --silent and --started-by-updater are known)\n";
      return 2;
    }
  }
  auto self = tovik::platform::currentExecutablePath();
  if (!self) {
    std::cerr << "Install-Tovik-AI-Sayvo: " << self.error().message << '\n';
    return 1;
  }
  auto paths = tovik::installation::installPaths(self.value());
  if (!paths) {
    std::cerr << "Install-Tovik-AI-Sayvo: " << paths.error().message << '\n';
    return 1;
  }
  options.scratchFile = self.value().parent_path() / "health-answer.json";
  auto ui =
      options.silent ? makeSilentUi() : makeDesktopUi(paths.value().payload / "assets", self.value().parent_path());
  return runInstaller(paths.value(), *ui, options);
}

} // namespace

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  tovik::platform::restrictLibrarySearch();
  return install(tovik::platform::commandLineArguments(0, nullptr));
}
#else
int main(int argc, char **argv) {
  return install(tovik::platform::commandLineArguments(argc, argv));
}
#endif
