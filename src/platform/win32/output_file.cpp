#include "platform/output_file.hpp"

#include "platform/win32/wide.hpp"

#include <algorithm>
#include <system_error>

namespace tovik::platform {

namespace {
Error lastError(const std::string &what) {
  return Error{what + ": " + win32::errorText(::GetLastError())};
}

std::string display(const std::filesystem::path &path) {
  return win32::toUtf8(path.wstring());
}
} // namespace

Status createDirectories(const std::filesystem::path &directory) {
  // Windows has no mode bits; the new folders inherit the parent's access list.
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    return Error{"create directory " + display(directory) + ": " + ec.message()};
  }
  return {};
}

class OutputFile::Impl {
public:
  Impl(win32::UniqueHandle handle, std::string name) : handle_(std::move(handle)), name_(std::move(name)) {}

  Status write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
      DWORD written = 0;
      if (::WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr) == FALSE) {
        return lastError("write " + name_);
      }
      bytes = bytes.subspan(written);
    }
    return {};
  }

  Status close() {
    if (!handle_.valid()) {
      return {};
    }
    if (::CloseHandle(handle_.release()) == FALSE) {
      return lastError("close " + name_);
    }
    return {};
  }

private:
  win32::UniqueHandle handle_;
  std::string name_;
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFile::OutputFile(OutputFile &&) noexcept = default;
OutputFile &OutputFile::operator=(OutputFile &&) noexcept = default;
OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::create(const std::filesystem::path &file, unsigned mode) {
  // The read-only attribute only applies to later opens: this handle may still write.
  const DWORD attributes = (mode & 0200U) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  win32::UniqueHandle handle(
      ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, attributes, nullptr));
  if (!handle.valid()) {
    return lastError("open " + display(file));
  }
  return OutputFile(std::make_unique<Impl>(std::move(handle), display(file)));
}

Status OutputFile::write(std::span<const std::byte> bytes) {
  return impl_->write(bytes);
}
Status OutputFile::close() {
  return impl_->close();
}

} // namespace tovik::platform
