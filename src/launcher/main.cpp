#include "launcher/embedded_bundle.hpp"
#include "launcher/launcher.hpp"
#include "platform/arguments.hpp"
#include "platform/known_folders.hpp"
#include "platform/library_search.hpp"

#include <algorithm>

// The launcher shows nothing: every message the user sees comes from the installer it
// starts, and it ends with status 0. The one exception is --silent, for managed and
// scripted installs: it is passed to the installer, and the installer's exit status
// becomes the launcher's, so a script can tell success from failure. --started-by-updater
// (the tray's updater starts the launcher of a verified update with it) is passed on too:
// the installer then asks nothing and refuses an older package. Other arguments are ignored.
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
  return std::find(arguments.begin(), arguments.end(), "--silent") != arguments.end() ? status : 0;
}

std::vector<std::string> installerArguments(int argc, char **argv) {
  const auto all = tovik::platform::commandLineArguments(argc, argv);
  std::vector<std::string> passed;
  for (const char *option : {"--silent", "--started-by-updater"}) {
    if (std::find(all.begin() + std::min<std::ptrdiff_t>(1, std::ssize(all)), all.end(), option) != all.end()) {
      passed.emplace_back(option);
    }
  }
  return passed;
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
