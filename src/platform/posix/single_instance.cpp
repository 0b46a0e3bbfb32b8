#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovik::platform {

class SingleInstance::Impl {
public:
  explicit Impl(int fd) : fd_(fd) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  // Closing the descriptor drops the lock; the file stays for the next copy.
  ~Impl() { ::close(fd_); }

private:
  int fd_;
};

SingleInstance::SingleInstance() = default;
SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance &&) noexcept = default;
SingleInstance &SingleInstance::operator=(SingleInstance &&) noexcept = default;
SingleInstance::~SingleInstance() = default;

Result<SingleInstance> acquireSingleInstance(const SingleInstanceKey &key) {
  // No O_CREAT on a link planted by someone else: O_NOFOLLOW refuses it.
  int fd = ::open(key.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Error{"could not open single-instance lock " + key.lockFile.string() + ": " + std::strerror(errno)};
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
      return SingleInstance();
    }
    return Error{"could not lock " + key.lockFile.string() + ": " + std::strerror(code)};
  }
  return SingleInstance(std::make_unique<SingleInstance::Impl>(fd));
}

} // namespace tovik::platform
