#include "installer/install_log.hpp"

#include <chrono>
#include <ctime>
#include <fstream>

namespace tovik::installer {

std::string logTimestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

void InstallLog::start() {
  const std::lock_guard lock(mutex_);
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out << "Tovik AI Sayvo installation log\n";
}

void InstallLog::line(std::string_view text) {
  const std::lock_guard lock(mutex_);
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << '[' << logTimestamp() << "] " << text << '\n';
}

} // namespace tovik::installer
