#include "tray/controller_log.hpp"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace tovik::tray {

namespace {
// std::localtime shares one buffer per process; every caller here holds this lock.
std::mutex &localTimeLock() {
  static std::mutex lock;
  return lock;
}
} // namespace

std::pair<std::tm, std::tm> localAndUniversalTime(std::time_t when) {
  std::pair<std::tm, std::tm> out{};
  std::lock_guard lock(localTimeLock());
  if (const std::tm *local = std::localtime(&when)) {
    out.first = *local;
  }
  if (const std::tm *universal = std::gmtime(&when)) {
    out.second = *universal;
  }
  return out;
}

std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view message) {
  const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count();
  const std::time_t time = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  {
    std::lock_guard lock(localTimeLock());
    if (const std::tm *converted = std::localtime(&time)) {
      local = *converted;
    }
  }
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02dT%02d:%02d:%02d.%03d] ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  std::string out(stamp);
  out += message;
  out += "\r\n";
  return out;
}

void ControllerLog::line(std::string_view message) {
  const std::string text = formatLogLine(std::chrono::system_clock::now(), message);
  std::lock_guard lock(mutex_);
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  if (!out) {
    return;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string upperHex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", value);
  return text;
}

} // namespace tovik::tray
