#pragma once

#include <vector>

namespace tovik::platform {

// The signals that ask a console program to end: Ctrl+C and the system's termination
// requests (SIGINT, SIGTERM, SIGHUP; on Windows SIGINT, SIGTERM and Ctrl+Break).
[[nodiscard]] std::vector<int> terminationSignals();

} // namespace tovik::platform
