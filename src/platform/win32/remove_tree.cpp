#include "platform/temp_dir.hpp"

#include "platform/win32/wide.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace tovik::platform {

namespace {
// DeleteFileW refuses read-only files, which unpacked packages may hold.
void clearReadOnly(const std::filesystem::path &path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

// Windows refuses to delete a program file or a working directory for a moment after the
// process that used it has ended (and a virus scanner may hold a new file briefly), so a
// failed removal is tried again for a few seconds before it is given up.
constexpr int kRemoveAttempts = 50;
constexpr auto kRemovePause = std::chrono::milliseconds(100);

Status removeOnce(const std::filesystem::path &path) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      clearReadOnly(it->path());
    }
  }
  clearReadOnly(path);
  ec.clear();
  std::filesystem::remove_all(path, ec);
  if (ec) {
    return Error{"remove " + win32::toUtf8(path.wstring()) + ": " + ec.message()};
  }
  return {};
}
} // namespace

Status removeTree(const std::filesystem::path &path) {
  Status status = removeOnce(path);
  for (int attempt = 1; !status.ok() && attempt < kRemoveAttempts; ++attempt) {
    std::this_thread::sleep_for(kRemovePause);
    status = removeOnce(path);
  }
  return status;
}

} // namespace tovik::platform
