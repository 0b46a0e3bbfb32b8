#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

// The processes of this user that can be seen, with the program each one runs, so that a
// caller can pick out the ones started from its own folder and end them.
namespace tovik::platform {

struct ProcessEntry {
  std::int64_t id = 0;
  std::int64_t parentId = 0;
  // Empty when the system does not say (another user's process, a process that just ended).
  std::filesystem::path image;
};

[[nodiscard]] std::vector<ProcessEntry> listProcesses();

[[nodiscard]] std::int64_t ownProcessId();

// Ends one process at once (SIGKILL, TerminateProcess). A process that is already gone is no error.
Status killProcessNow(std::int64_t id);

} // namespace tovik::platform
