#include "platform/mapped_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik::platform {

class MappedRange::Impl {
public:
  Impl(void *base, std::size_t length, std::size_t skip) : base_(base), length_(length), skip_(skip) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() { ::munmap(base_, length_); }

  [[nodiscard]] std::span<const unsigned char> bytes() const {
    return {static_cast<const unsigned char *>(base_) + skip_, length_ - skip_};
  }

private:
  void *base_;
  std::size_t length_;
  std::size_t skip_; // from the page boundary the mapping starts at to the first byte asked for
};

class MappedFile::Impl {
public:
  Impl(int fd, std::uint64_t size, std::string name) : descriptor(fd), fileSize(size), fileName(std::move(name)) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() { ::close(descriptor); }

  int descriptor;
  std::uint64_t fileSize;
  std::string fileName;
};

MappedRange::MappedRange() = default;
MappedRange::MappedRange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MappedRange::MappedRange(MappedRange &&) noexcept = default;
MappedRange &MappedRange::operator=(MappedRange &&) noexcept = default;
MappedRange::~MappedRange() = default;

std::span<const unsigned char> MappedRange::bytes() const {
  return impl_ ? impl_->bytes() : std::span<const unsigned char>{};
}

MappedFile::MappedFile() = default;
MappedFile::MappedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MappedFile::MappedFile(MappedFile &&) noexcept = default;
MappedFile &MappedFile::operator=(MappedFile &&) noexcept = default;
MappedFile::~MappedFile() = default;

Result<MappedFile> MappedFile::open(const std::filesystem::path &file) {
  const std::string name = file.filename().string();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Error{"cannot open " + name + ": " + std::strerror(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return Error{"cannot read " + name + ": " + std::strerror(code)};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + name + ": not a file"};
  }
  return MappedFile(std::make_unique<Impl>(fd, static_cast<std::uint64_t>(info.st_size), name));
}

std::uint64_t MappedFile::size() const {
  return impl_ ? impl_->fileSize : 0;
}

Result<MappedRange> MappedFile::map(std::uint64_t offset, std::size_t length) const {
  if (!impl_ || offset > impl_->fileSize || length > impl_->fileSize - offset) {
    return Error{"range lies outside the file"};
  }
  if (length == 0) {
    return MappedRange();
  }
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = offset - offset % page;
  const auto skip = static_cast<std::size_t>(offset - start);
  void *base = ::mmap(nullptr, length + skip, PROT_READ, MAP_PRIVATE, impl_->descriptor, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    return Error{"cannot map " + impl_->fileName + ": " + std::strerror(errno)};
  }
  return MappedRange(std::make_unique<MappedRange::Impl>(base, length + skip, skip));
}

} // namespace tovik::platform
