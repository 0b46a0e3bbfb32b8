#include "launcher/embedded_bundle.hpp"
#include "launcher/launcher.hpp"
#include "platform/known_folders.hpp"

// The launcher takes no arguments, shows nothing and always ends with status 0: every
// message the user sees comes from the installer it starts.
namespace {
int launch() noexcept {
  try {
    auto parent = tovik::platform::temporaryDirectory();
    if (parent.ok()) {
      tovik::launcher::runLauncher(tovik::launcher::embeddedBundle(), parent.value());
    }
  } catch (...) { // NOLINT(bugprone-empty-catch): nowhere to report to
  }
  return 0;
}
} // namespace

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  return launch();
}
#else
int main() {
  return launch();
}
#endif
