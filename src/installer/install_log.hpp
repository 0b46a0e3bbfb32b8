#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace tovik::installer {

// Logs\install.log: "[" local time "] " text, one line each, UTF-8. Opened and closed per
// line, so the output of the programs the installer runs can be appended in between.
class InstallLog {
public:
  explicit InstallLog(std::filesystem::path file) : file_(std::move(file)) {}

  // Creates the folder and writes the file anew with its title line.
  void start();
  void line(std::string_view text);
  [[nodiscard]] const std::filesystem::path &file() const { return file_; }

private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

// "2026-09-13T20:55:48" for the current local time.
[[nodiscard]] std::string logTimestamp();

} // namespace tovik::installer
