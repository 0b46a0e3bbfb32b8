#include "launcher/embedded_bundle.hpp"
#include "launcher/launcher.hpp"
#include "platform/arguments.hpp"
#include "platform/known_folders.hpp"

// The launcher shows nothing: every message the user sees comes from the installer it
// starts. Double-clicked (no arguments) it always ends with status 0. Its arguments
// (such as --silent) go to the installer, and then the installer's exit status is the
// launcher's, so that a managed or scripted install can tell success from failure.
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
  auto all = tovik::platform::commandLineArguments(argc, argv);
  return {all.begin() + (all.empty() ? 0 : 1), all.end()};
}
} // namespace

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  return launch(installerArguments(0, nullptr));
}
#else
int main(int argc, char **argv) {
  return launch(installerArguments(argc, argv));
}
#endif
