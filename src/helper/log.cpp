#include "helper/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tovik::helper {

std::string timestamp() {
  // std::localtime shares one buffer between callers; the lock keeps threads apart.
  static std::mutex clockMutex;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  {
    std::lock_guard lock(clockMutex);
    if (const std::tm *got = std::localtime(&now)) {
      local = *got;
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void Log::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  out_ << text << '\n' << std::flush;
}

void Log::stamped(std::string_view text) {
  const std::string stamp = timestamp();
  std::lock_guard lock(mutex_);
  out_ << '[' << stamp << "] " << text << '\n' << std::flush;
}

void Log::error(std::string_view text) {
  std::lock_guard lock(mutex_);
  err_ << text << '\n' << std::flush;
}

} // namespace tovik::helper
