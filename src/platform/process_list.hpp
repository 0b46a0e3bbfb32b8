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
  // When it started, in the system's own units (FILETIME, or clock ticks since boot); 0 when
  // unknown. With the id it names one process: an id alone is reused once a process ends.
  std::uint64_t startTime = 0;
};

[[nodiscard]] std::vector<ProcessEntry> listProcesses();

[[nodiscard]] std::int64_t ownProcessId();

// Ends one process at once (SIGKILL, TerminateProcess), but only while its id still names
// the process chosen: the same program and, where known, the same start time, checked on a
// handle that keeps the id from being reused until the process is ended. A process that is
// already gone, its id now another program's, is no error and nothing is ended.
Status killProcessNow(const ProcessEntry &chosen);

} // namespace tovik::platform
