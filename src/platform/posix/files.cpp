#include "platform/files.hpp"

#include "platform/random.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik::platform {

namespace {
Error errnoError(std::string_view what, int code) {
  return Error{std::string(what) + ": " + std::strerror(code)};
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() { (void)close(); }
  [[nodiscard]] int get() const { return fd_; }
  int close() {
    int result = 0;
    if (fd_ >= 0) {
      result = ::close(fd_);
      fd_ = -1;
    }
    return result;
  }

private:
  int fd_;
};

Status writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errnoError("write", errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}
} // namespace

Result<std::string> readFilePrefix(const std::filesystem::path &file, std::size_t maxBytes) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return errnoError("open " + file.string(), errno);
  }
  std::string content(maxBytes, '\0');
  std::size_t filled = 0;
  while (filled < maxBytes) {
    ssize_t got = ::read(fd.get(), content.data() + filled, maxBytes - filled);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errnoError("read " + file.string(), errno);
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

Status replaceFileAtomically(const std::filesystem::path &target, std::string_view temporaryPrefix,
                             std::string_view content) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::filesystem::path temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temporary = folder / (std::string(temporaryPrefix) + randomHex(8));
    raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) {
      return errnoError("create temporary file", errno);
    }
  }
  if (raw < 0) {
    return errnoError("create temporary file", EEXIST);
  }
  FileDescriptor fd(raw);
  (void)::fchmod(fd.get(), 0600); // umask may have narrowed it further; widening is not wanted

  Status result = writeAll(fd.get(), content);
  if (fd.close() != 0 && result.ok()) {
    result = errnoError("close temporary file", errno);
  }
  if (result.ok() && ::rename(temporary.c_str(), target.c_str()) != 0) {
    result = errnoError("replace " + target.string(), errno);
  }
  if (!result.ok()) {
    (void)::unlink(temporary.c_str());
  }
  return result;
}

} // namespace tovik::platform
