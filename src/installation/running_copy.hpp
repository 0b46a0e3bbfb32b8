#pragma once

#include "installation/install_paths.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::platform {
struct ProcessEntry;
}

namespace tovik::installation {

// Where the installer and the uninstaller write what they did, one line at a time.
using LogLine = std::function<void(std::string_view)>;

// The processes of an installed copy, to end before its folder is replaced or removed: each
// one whose program lies inside `installDir` (by whole path components: the tray, the helper,
// its speech worker), never `self`, in ascending order. What they started elsewhere (a
// browser, an editor showing the manual) is the user's.
[[nodiscard]] std::vector<std::int64_t> productProcesses(const std::vector<platform::ProcessEntry> &running,
                                                         const std::filesystem::path &installDir, std::int64_t self,
                                                         bool ignoreCase);
// Ends them; failures are returned as one line each.
std::vector<std::string> endProductProcesses(const std::filesystem::path &installDir);

// Stops a running copy: the tray asked to quit (--request-quit), then what is left of our
// processes ended with their trees. Failures are only logged.
void stopRunningCopy(const InstallPaths &paths, const LogLine &log, const std::filesystem::path &scratch);

// Starts the tray program of the install directory (it starts the helper) and waits for
// its markers: true when tray.ready and a live tray.pid appeared within `attempts` seconds.
[[nodiscard]] std::optional<std::int64_t> startTrayAndWait(const InstallPaths &paths, const LogLine &log, int attempts);

} // namespace tovik::installation
