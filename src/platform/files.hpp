#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tovik::platform {

// At most `maxBytes` from the start of a file. On Windows the file is opened with every
// sharing mode, so a reader never stops a writer from replacing it.
[[nodiscard]] Result<std::string> readFilePrefix(const std::filesystem::path &file, std::size_t maxBytes);

// Writes `content` to a new, uniquely named file `<temporaryPrefix><random>` in the
// target's folder (owner read/write only where the platform has modes), then renames it
// over the target in one step. The temporary file is gone on every path; after a
// failure the target is unchanged.
Status replaceFileAtomically(const std::filesystem::path &target, std::string_view temporaryPrefix,
                             std::string_view content);

// Removes a file when it goes out of scope, on every way out; a failure to remove is of no
// consequence to the caller (the file may already be gone).
class RemoveOnExit {
public:
  explicit RemoveOnExit(std::filesystem::path file) : file_(std::move(file)) {}
  RemoveOnExit(const RemoveOnExit &) = delete;
  RemoveOnExit &operator=(const RemoveOnExit &) = delete;
  RemoveOnExit(RemoveOnExit &&) = delete;
  RemoveOnExit &operator=(RemoveOnExit &&) = delete;
  ~RemoveOnExit() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }

private:
  std::filesystem::path file_;
};

} // namespace tovik::platform
