#include "platform/self_path.hpp"

#include <system_error>

namespace tovik::platform {

Result<std::filesystem::path> currentExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return Error{"locate executable: " + ec.message()};
  }
  return path;
}

} // namespace tovik::platform
