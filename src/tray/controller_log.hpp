#pragma once

#include "common/text.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tovik::tray {

// The sentence of the error boxes that sends the user to the log, in the desktop's own path notation.
#ifdef _WIN32
inline constexpr std::string_view kSeeLogText = "See Logs\\controller.log for details.";
#else
inline constexpr std::string_view kSeeLogText = "See Logs/controller.log in the install folder for details.";
#endif

// "[2026-03-01T09:15:02.147] message" and CR LF, in local time.
[[nodiscard]] std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view message);

// Logs\controller.log: append-only. The file is opened for each line and the line written
// in one call, so another copy of the program (started with an option) can append
// between lines; within this process a lock keeps lines whole.
class ControllerLog {
public:
  explicit ControllerLog(std::filesystem::path file) : file_(std::move(file)) {}

  // Never fails towards the caller: a line that cannot be written is lost.
  void line(std::string_view message);

private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

// The local and the universal calendar reading of one instant. The C library keeps both in
// one shared buffer; this is the one place of the program that reads it.
[[nodiscard]] std::pair<std::tm, std::tm> localAndUniversalTime(std::time_t when);

// "%X": upper-case hexadecimal without prefix.
[[nodiscard]] std::string upperHex(unsigned long long value);

} // namespace tovik::tray
