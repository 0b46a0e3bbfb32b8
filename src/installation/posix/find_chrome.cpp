#include "installation/chrome.hpp"

#include <algorithm>
#include <unistd.h>

namespace tovik::installation {

namespace {

bool executable(const std::filesystem::path &file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::filesystem::path> findChrome(const VariableLookup &variable) {
  static constexpr const char *kNames[] = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
  const std::string path = variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (const char *name : kNames) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find(':', start), path.size());
      const std::string folder = path.substr(start, end - start);
      if (!folder.empty() && folder.front() == '/') { // a relative entry would depend on where we run
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (executable(candidate)) {
          return candidate;
        }
      }
      start = end + 1;
    }
  }
  for (const char *candidate : {"/opt/google/chrome/chrome", "/usr/lib/chromium/chromium", "/snap/bin/chromium"}) {
    if (executable(candidate)) {
      return std::filesystem::path(candidate);
    }
  }
  return std::nullopt;
}

} // namespace tovik::installation
