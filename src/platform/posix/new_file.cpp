#include "platform/new_file.hpp"

#include "common/paths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tovik::platform {

Status writeNewFile(const std::filesystem::path &file, std::string_view content) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Error{"create " + pathToUtf8(file) + ": " + std::strerror(errno)};
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < content.size()) {
    const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0 && failure == 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::unlink(file.c_str());
    return Error{"write " + pathToUtf8(file) + ": " + std::strerror(failure)};
  }
  return {};
}

} // namespace tovik::platform
