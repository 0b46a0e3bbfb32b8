#pragma once

#include "common/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovik::platform {

struct ProcessSpec {
  // A path, or a bare name looked up on the executable search path.
  std::filesystem::path program;
  // Arguments after the program name, passed unchanged (UTF-8).
  std::vector<std::string> arguments;
  // Empty: the caller's working directory.
  std::filesystem::path workingDirectory;
  // Linux: the child shares this program's terminal (standard streams, session, Ctrl+C),
  // as a program run from a shell would. Windows GUI programs have no console to share,
  // so the streams stay on the null device there.
  bool shareTerminal = false;
};

// A started child process: standard streams on the null device, in a process group / job
// of its own so its whole tree can be ended. Destroying the object releases the handle; it
// does not end the process.
class Process {
public:
  class Impl;

  Process();
  explicit Process(std::unique_ptr<Impl> impl);
  Process(Process &&) noexcept;
  Process &operator=(Process &&) noexcept;
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;
  ~Process();

  [[nodiscard]] bool valid() const noexcept { return impl_ != nullptr; }
  [[nodiscard]] std::int64_t id() const;

  // The exit status once the process has ended, waiting at most `timeout`.
  [[nodiscard]] std::optional<int> waitFor(std::chrono::milliseconds timeout);
  // Waits until the process ends and returns its exit status.
  int wait();
  // Whether it is still running (without waiting).
  [[nodiscard]] bool running();

  // Asks the process itself to end: SIGTERM, or TerminateProcess on Windows.
  Status terminate();
  // Ends the process and every process it started: the process group, or the job object.
  Status killTree();

private:
  std::unique_ptr<Impl> impl_;
};

// The id of this process.
[[nodiscard]] std::int64_t currentProcessId();

// Whether a process of that id exists now (one of another user counts). An id can be
// reused, so true may name a different program; false is certain.
[[nodiscard]] bool processExists(std::int64_t id);

// A console helper: on Windows it gets no console window (CREATE_NO_WINDOW) and is told
// to keep its first window hidden.
[[nodiscard]] Result<Process> startHiddenProcess(const ProcessSpec &spec);
// The same, with standard output and standard error appended to `outputFile` (created
// when missing) instead of the null device.
[[nodiscard]] Result<Process> startHiddenProcess(const ProcessSpec &spec, const std::filesystem::path &outputFile);

// A program with windows of its own (installer, tray, launcher, a browser). On Windows the
// first ShowWindow of a program started with a show-window value takes that value instead
// of its own, so none is given: its windows appear as it shows them. Otherwise as above.
[[nodiscard]] Result<Process> startProgram(const ProcessSpec &spec);

} // namespace tovik::platform
