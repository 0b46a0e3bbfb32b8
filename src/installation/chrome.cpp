#include "installation/chrome.hpp"

#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"

namespace tovik::installation {

std::optional<std::filesystem::path> findChrome() {
  return findChrome([](std::string_view name) { return platform::environmentVariable(name); });
}

Status openInChrome(const std::filesystem::path &chrome, const std::string &page) {
  // Chrome may outlive this program by days: it works in the user's own folder, so it holds
  // no folder of the installer or the product open (one that could then not be removed).
  auto neutral = platform::userProfileDirectory();
  auto started = platform::startProgram({chrome, {"--", page}, neutral ? neutral.value() : std::filesystem::path()});
  if (!started) {
    return started.error();
  }
  return {};
}

} // namespace tovik::installation
