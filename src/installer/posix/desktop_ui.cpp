#include "installer/installer_ui.hpp"

#include "installer/desktop_session.hpp"

#include <dlfcn.h>
#include <unistd.h>

namespace tovik::installer {

namespace {

// The window module is loaded, not linked: on a machine without GTK (a server reached
// over ssh) the installer still runs, with progress lines instead of windows.
constexpr const char *kWindowModule = "libtovik-installer-window.so";
using MakeWindowUi = InstallerUi *(*)(const char *icon);

} // namespace

bool standardInputIsTerminal() {
  return ::isatty(0) == 1;
}

std::unique_ptr<InstallerUi> makeDesktopUi(const std::filesystem::path &assets,
                                           const std::filesystem::path &installerFolder) {
  if (desktopSessionPresent()) {
    // The module stays loaded for the rest of the run: the object it makes lives in it.
    void *module = ::dlopen((installerFolder / kWindowModule).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      auto make = reinterpret_cast<MakeWindowUi>(::dlsym(module, "tovikMakeWindowUi"));
      if (make != nullptr) {
        if (InstallerUi *ui = make((assets / "app-icon-256.png").c_str())) {
          return std::unique_ptr<InstallerUi>(ui);
        }
      }
    }
  }
  return makeConsoleUi();
}

} // namespace tovik::installer
