#include "platform/private_directory.hpp"

#include "common/paths.hpp"

#include <system_error>

namespace tovik::platform {

Result<bool> createPrivateDirectory(const std::filesystem::path &path) {
  std::error_code error;
  // create_directory reports false without an error when the name is taken.
  if (std::filesystem::create_directory(path, error)) {
    return true;
  }
  if (!error || error == std::errc::file_exists) {
    return false;
  }
  return Error{"could not create " + pathToUtf8(path) + ": " + error.message()};
}

bool isOwnedByCurrentUser(const std::filesystem::path &) {
  return true;
}

} // namespace tovik::platform
