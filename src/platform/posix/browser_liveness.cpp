#include "platform/browser_liveness.hpp"

#include <array>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace tovik::platform {

namespace {
// The kernel keeps the first 15 bytes of a program's name in comm, hence the cut
// "chromium-browse" of Ubuntu's chromium-browser.
constexpr std::array<std::string_view, 3> kBrowserNames = {"chrome", "chromium", "chromium-browse"};

bool isBrowserName(std::string_view name) {
  for (auto browser : kBrowserNames) {
    if (name == browser) {
      return true;
    }
  }
  return false;
}

struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};
} // namespace

bool browserIsRunning() {
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) {
    return true;
  }
  while (const dirent *entry = ::readdir(proc.get())) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    // A process that ends while we look simply has no comm any more.
    std::ifstream comm("/proc/" + std::string(name) + "/comm");
    std::string command;
    if (comm && std::getline(comm, command) && isBrowserName(command)) {
      return true;
    }
  }
  return false;
}

} // namespace tovik::platform
