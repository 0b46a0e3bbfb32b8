#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

namespace tovik::platform {

// Creates a new directory `<prefix><random unsigned 32-bit number>` under `parent`, open to
// the current user only (createPrivateDirectory), drawing another number on a clash, up to
// `maxTries` times.
[[nodiscard]] Result<std::filesystem::path> createUniqueDirectory(const std::filesystem::path &parent,
                                                                  std::string_view prefix, int maxTries);

// Removes a file or a directory with everything below it, read-only files included.
// A path that does not exist is no error. On Windows a failed removal is tried again for a few
// seconds: a program that just ended still holds its files and working directory for a moment.
Status removeTree(const std::filesystem::path &path);

// Owns a directory and removes it with its contents when it goes out of scope.
class TemporaryDirectory {
public:
  TemporaryDirectory() = default;
  explicit TemporaryDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryDirectory(const TemporaryDirectory &) = delete;
  TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
  TemporaryDirectory(TemporaryDirectory &&other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryDirectory &operator=(TemporaryDirectory &&other) noexcept {
    if (this != &other) {
      reset();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  ~TemporaryDirectory() { reset(); }

  [[nodiscard]] const std::filesystem::path &path() const { return path_; }
  // Gives up ownership: the directory stays.
  std::filesystem::path release() { return std::exchange(path_, {}); }
  void reset() {
    if (!path_.empty()) {
      (void)removeTree(path_);
      path_.clear();
    }
  }

private:
  std::filesystem::path path_;
};

// A fresh TemporaryDirectory in the per-user temporary directory.
[[nodiscard]] Result<TemporaryDirectory> makeTemporaryDirectory(std::string_view prefix);

} // namespace tovik::platform
