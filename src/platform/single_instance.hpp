#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace tovik::platform {

// Where one running copy per user session is recorded: Windows takes the session-local
// named mutex, Linux an exclusive lock on the file (the lock goes with the process).
struct SingleInstanceKey {
  std::string mutexName;
  std::filesystem::path lockFile;
};

// Held while this copy is the one running; released when destroyed.
class SingleInstance {
public:
  class Impl;

  SingleInstance();
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  SingleInstance(SingleInstance &&) noexcept;
  SingleInstance &operator=(SingleInstance &&) noexcept;
  SingleInstance(const SingleInstance &) = delete;
  SingleInstance &operator=(const SingleInstance &) = delete;
  ~SingleInstance();

  // False when another copy already holds the key.
  [[nodiscard]] bool acquired() const noexcept { return impl_ != nullptr; }

private:
  std::unique_ptr<Impl> impl_;
};

// An error only when the key cannot be taken or tested at all.
[[nodiscard]] Result<SingleInstance> acquireSingleInstance(const SingleInstanceKey &key);

} // namespace tovik::platform
