#include "installation/chrome.hpp"

#include "common/paths.hpp"

namespace tovik::installation {

std::optional<std::filesystem::path> findChrome(const VariableLookup &variable) {
  for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    auto base = variable(name);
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

} // namespace tovik::installation
