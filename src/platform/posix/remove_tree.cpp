#include "platform/temp_dir.hpp"

#include <system_error>

namespace tovik::platform {

Status removeTree(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) {
    return Error{"remove " + path.string() + ": " + ec.message()};
  }
  return {};
}

} // namespace tovik::platform
