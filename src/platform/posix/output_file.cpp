#include "platform/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik::platform {

namespace {
Error errnoError(const std::string &what, int code) {
  return Error{what + ": " + std::strerror(code)};
}

Status makeOneDirectory(const std::filesystem::path &directory) {
  if (::mkdir(directory.c_str(), 0755) == 0) {
    return {};
  }
  const int code = errno;
  struct stat info {};
  if (code == EEXIST && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return {};
  }
  return errnoError("create directory " + directory.string(), code == EEXIST ? ENOTDIR : code);
}
} // namespace

Status createDirectories(const std::filesystem::path &directory) {
  // Walk down from the first element so each missing level gets 0755, unlike
  // std::filesystem::create_directories, which asks for 0777.
  std::filesystem::path partial;
  for (const auto &element : directory) {
    partial /= element;
    if (element == "/" || element.empty()) {
      continue;
    }
    if (Status made = makeOneDirectory(partial); !made.ok()) {
      return made;
    }
  }
  return {};
}

class OutputFile::Impl {
public:
  Impl(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() { (void)close(); }

  Status write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return errnoError("write " + name_, errno);
      }
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
  }

  Status close() {
    if (fd_ < 0) {
      return {};
    }
    // The descriptor is gone after close() whatever it returns; retrying could close another.
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) {
      return errnoError("close " + name_, errno);
    }
    return {};
  }

private:
  int fd_;
  std::string name_;
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFile::OutputFile(OutputFile &&) noexcept = default;
OutputFile &OutputFile::operator=(OutputFile &&) noexcept = default;
OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::create(const std::filesystem::path &file, unsigned mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode & 07777U));
  if (fd < 0) {
    return errnoError("open " + file.string(), errno);
  }
  return OutputFile(std::make_unique<Impl>(fd, file.string()));
}

Status OutputFile::write(std::span<const std::byte> bytes) {
  return impl_->write(bytes);
}
Status OutputFile::close() {
  return impl_->close();
}

} // namespace tovik::platform
