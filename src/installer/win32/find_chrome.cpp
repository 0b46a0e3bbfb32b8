#include "installer/browser.hpp"

#include "common/paths.hpp"
#include "platform/environment.hpp"

namespace tovik::installer {

std::optional<std::filesystem::path> findChrome() {
  for (const char *variable : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    auto base = platform::environmentVariable(variable);
    if (!base || base->empty()) {
      continue; // a path whose variable is unset is skipped
    }
    const auto candidate = pathFromUtf8(*base) / "Google" / "Chrome" / "Application" / "chrome.exe";
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      return candidate;
    }
  }
  return std::nullopt;
}

} // namespace tovik::installer
