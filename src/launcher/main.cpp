#include "launcher/embedded_bundle.hpp"
#include "launcher/launcher.hpp"
#include "platform/arguments.hpp"
#include "platform/known_folders.hpp"
#include "platform/library_search.hpp"

// The launcher shows nothing: every message the user sees comes from the installer it
// starts, and it ends with status 0. The one exception is --silent, for managed and
// scripted installs: it is passed to the installer, and the installer's exit status
// becomes the launcher's, so a script can tell success from failure. Other arguments are
// ignored.
namespace {
int launch(const std::vector<std::string> &arguments) noexcept {
  int status = 1;
  try {
    auto parent = tovik::platform::temporaryDirectory();
    if (parent.ok()) {
      status = tovik::launcher::runLauncher(tovik::launcher::embeddedBundle(), parent.value(), arguments);
    }
  } catch (...) { // NOLINT(bugprone-empty-catch): nowhere to report to
  }
  return arguments.empty() ? 0 : status;
}

std::vector<std::string> installerArguments(int argc, char **argv) {
  const auto all = tovik::platform::commandLineArguments(argc, argv);
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i] == "--silent") {
      return {"--silent"};
    }
  }
  return {};
}
} // namespace

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  tovik::platform::restrictLibrarySearch();
  return launch(installerArguments(0, nullptr));
}
#else
int main(int argc, char **argv) {
  return launch(installerArguments(argc, argv));
}
#endif
