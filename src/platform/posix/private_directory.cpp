#include "platform/private_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tovik::platform {

Result<bool> createPrivateDirectory(const std::filesystem::path &path) {
  if (::mkdir(path.c_str(), S_IRWXU) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  return Error{"could not create " + path.string() + ": " + std::strerror(errno)};
}

bool isOwnedByCurrentUser(const std::filesystem::path &path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

} // namespace tovik::platform
