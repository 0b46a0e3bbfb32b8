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

std::string quotedLiteral(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (byte < 0x20U || byte == 0x7FU) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
        out += escaped;
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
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
