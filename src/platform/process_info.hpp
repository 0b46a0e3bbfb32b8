#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

// Questions about processes this program did not start, so that it ends only its own.
namespace tovik::platform {

struct TcpListener {
  // 0 when the owner cannot be seen (another user's process, or a system that does not say).
  std::int64_t processId = 0;
};

// The process listening on a local TCP port (IPv4 or IPv6, any local address), or
// nothing when no socket listens there.
[[nodiscard]] std::optional<TcpListener> findTcpListener(unsigned short port);

// The full path of the program a process runs.
[[nodiscard]] Result<std::filesystem::path> processImagePath(std::int64_t processId);

// Whether two paths name the same file (links and letter case resolved as the system does).
[[nodiscard]] bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b);

// Ends a process while it still runs `program`, and the processes it started: those
// whose parent id is a member's and that started after that member (Windows keeps a dead
// parent's id, so an older process may name one of ours as its parent). Each one is
// ended only while its id still names the process listed (see killProcessNow).
Status endProcessTree(std::int64_t processId, const std::filesystem::path &program);

} // namespace tovik::platform
