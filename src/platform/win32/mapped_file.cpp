#include "platform/mapped_file.hpp"

#include "platform/win32/wide.hpp"

#include <string>

namespace tovik::platform {

class MappedRange::Impl {
public:
  Impl(const void *base, std::size_t length, std::size_t skip) : base_(base), length_(length), skip_(skip) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() { ::UnmapViewOfFile(base_); }

  [[nodiscard]] std::span<const unsigned char> bytes() const {
    return {static_cast<const unsigned char *>(base_) + skip_, length_ - skip_};
  }

private:
  const void *base_;
  std::size_t length_;
  std::size_t skip_; // from the allocation boundary the view starts at to the first byte asked for
};

class MappedFile::Impl {
public:
  win32::UniqueHandle file;
  win32::UniqueHandle mapping; // none for an empty file, which cannot be mapped
  std::uint64_t size = 0;
  std::string name;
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
  auto impl = std::make_unique<Impl>();
  impl->name = win32::toUtf8(file.filename().wstring());
  // Every sharing mode: a reader never stops the file from being replaced.
  impl->file.reset(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!impl->file.valid()) {
    return Error{"cannot open " + impl->name + ": " + win32::errorText(::GetLastError())};
  }
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(impl->file.get(), &size) == FALSE) {
    return Error{"cannot read " + impl->name + ": " + win32::errorText(::GetLastError())};
  }
  impl->size = static_cast<std::uint64_t>(size.QuadPart);
  if (impl->size > 0) {
    impl->mapping.reset(::CreateFileMappingW(impl->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!impl->mapping.valid()) {
      return Error{"cannot map " + impl->name + ": " + win32::errorText(::GetLastError())};
    }
  }
  return MappedFile(std::move(impl));
}

std::uint64_t MappedFile::size() const {
  return impl_ ? impl_->size : 0;
}

Result<MappedRange> MappedFile::map(std::uint64_t offset, std::size_t length) const {
  if (!impl_ || offset > impl_->size || length > impl_->size - offset) {
    return Error{"range lies outside the file"};
  }
  if (length == 0) {
    return MappedRange();
  }
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const std::uint64_t granularity = system.dwAllocationGranularity;
  const std::uint64_t start = offset - offset % granularity;
  const auto skip = static_cast<std::size_t>(offset - start);
  const void *base = ::MapViewOfFile(impl_->mapping.get(), FILE_MAP_READ, static_cast<DWORD>(start >> 32U),
                                     static_cast<DWORD>(start & 0xFFFFFFFFU), length + skip);
  if (base == nullptr) {
    return Error{"cannot map " + impl_->name + ": " + win32::errorText(::GetLastError())};
  }
  return MappedRange(std::make_unique<MappedRange::Impl>(base, length + skip, skip));
}

} // namespace tovik::platform
