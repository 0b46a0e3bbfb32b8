#include "common/paths.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "tray/tray_identity.hpp"
#include "tray/tray_ui.hpp"

#include <array>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tovik::tray {

namespace {
constexpr std::array<std::string_view, 5> kChromeNames = {"google-chrome", "google-chrome-stable", "chromium",
                                                          "chromium-browser", "chrome"};
constexpr std::array<std::string_view, 4> kUsualFolders = {"/usr/bin", "/usr/local/bin", "/opt/google/chrome",
                                                           "/snap/bin"};

bool isExecutable(const std::filesystem::path &file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// Google Chrome or Chromium: the search path first, then the usual install folders.
std::filesystem::path chromePath() {
  std::vector<std::filesystem::path> folders;
  if (auto path = platform::environmentVariable("PATH")) {
    std::istringstream parts(*path);
    std::string part;
    while (std::getline(parts, part, ':')) {
      if (!part.empty()) {
        folders.emplace_back(part);
      }
    }
  }
  for (auto folder : kUsualFolders) {
    folders.emplace_back(std::string(folder));
  }
  for (auto name : kChromeNames) {
    for (const auto &folder : folders) {
      const auto candidate = folder / std::string(name);
      if (isExecutable(candidate)) {
        return candidate;
      }
    }
  }
  return {};
}
} // namespace

bool openChromeExtensions(const TrayPaths & /*paths*/, ControllerLog &log) {
  const auto chrome = chromePath();
  if (chrome.empty()) {
    showMessageBox("Google Chrome was not found.\r\nPlease install Google Chrome, then open chrome://extensions/ to "
                   "finish setup.",
                   kBoxWarning);
    return false;
  }
  // Chrome on Linux takes the address on its command line, so nothing is typed anywhere. It
  // may outlive the tray by days: it works in the user's own folder, not in the install folder
  // the tray works in (which an uninstall removes).
  const auto neutral = platform::userProfileDirectory();
  auto started = platform::startProgram(platform::ProcessSpec{
      chrome, {"--new-window", "chrome://extensions/"}, neutral ? neutral.value() : std::filesystem::path()});
  if (!started) {
    log.line("Could not launch Chrome for extension setup: " + started.error().message);
    showMessageBox("Chrome could not be opened automatically.\r\nPlease open Chrome and go to:\r\nchrome://extensions/",
                   kBoxWarning);
    return false;
  }
  log.line("Chrome opened on chrome://extensions/ (" + pathToUtf8(chrome) + ")");
  return true;
}

} // namespace tovik::tray
