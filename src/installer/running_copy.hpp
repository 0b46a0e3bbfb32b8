#pragma once

#include "installer/install_log.hpp"
#include "installer/install_paths.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovik::platform {
struct ProcessEntry;
}

namespace tovik::installer {

// The processes to end so that the install directory can be replaced: each one whose
// program lies inside it (by whole path components; the helper's speech worker is one),
// never this installer itself.
[[nodiscard]] std::vector<std::int64_t> processesToEnd(const std::vector<platform::ProcessEntry> &running,
                                                       const std::filesystem::path &installDir, std::int64_t self,
                                                       bool ignoreCase);

// Stops a running copy: the tray asked to quit (--request-quit), then what is left of our
// processes ended with their trees. Failures are only logged.
void stopRunningCopy(const InstallPaths &paths, InstallLog &log, const std::filesystem::path &scratch);

// Starts the tray program of the install directory (it starts the helper) and waits for
// its markers: true when tray.ready and a live tray.pid appeared within `attempts` seconds.
[[nodiscard]] std::optional<std::int64_t> startTrayAndWait(const InstallPaths &paths, InstallLog &log, int attempts);

} // namespace tovik::installer
