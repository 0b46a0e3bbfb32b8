#include "helper/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tovik::helper {

std::string escapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20U && byte != 0x7FU) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xFU];
    }
  }
  return out;
}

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
  out_ << escapeControlBytes(text) << '\n' << std::flush;
}

void Log::stamped(std::string_view text) {
  const std::string stamp = timestamp();
  std::lock_guard lock(mutex_);
  out_ << '[' << stamp << "] " << escapeControlBytes(text) << '\n' << std::flush;
}

void Log::error(std::string_view text) {
  std::lock_guard lock(mutex_);
  err_ << escapeControlBytes(text) << '\n' << std::flush;
}

} // namespace tovik::helper
