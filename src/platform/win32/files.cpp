#include "platform/files.hpp"

#include "platform/random.hpp"
#include "platform/win32/wide.hpp"

#include <chrono>
#include <thread>

namespace tovik::platform {

namespace {
Error lastError(const std::string &what) {
  return Error{what + ": " + win32::errorText(::GetLastError())};
}

std::string display(const std::filesystem::path &path) {
  return win32::toUtf8(path.wstring());
}
} // namespace

Result<std::string> readFilePrefix(const std::filesystem::path &file, std::size_t maxBytes) {
  win32::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    return lastError("open " + display(file));
  }
  std::string content(maxBytes, '\0');
  std::size_t filled = 0;
  while (filled < maxBytes) {
    DWORD got = 0;
    if (::ReadFile(handle.get(), content.data() + filled, static_cast<DWORD>(maxBytes - filled), &got, nullptr) ==
        FALSE) {
      return lastError("read " + display(file));
    }
    if (got == 0) {
      break;
    }
    filled += got;
  }
  content.resize(filled);
  return content;
}

Status replaceFileAtomically(const std::filesystem::path &target, std::string_view temporaryPrefix,
                             std::string_view content) {
  const std::filesystem::path folder = target.parent_path().empty() ? L"." : target.parent_path();
  std::filesystem::path temporary;
  win32::UniqueHandle handle;
  for (int attempt = 0; attempt < 100 && !handle.valid(); ++attempt) {
    temporary = folder / win32::toWide(std::string(temporaryPrefix) + randomHex(8));
    // CREATE_NEW is the exclusive create; the file's ACL is inherited from the folder,
    // which in the per-user install directory already admits only the user.
    handle.reset(
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid() && ::GetLastError() != ERROR_FILE_EXISTS) {
      return lastError("create temporary file");
    }
  }
  if (!handle.valid()) {
    return lastError("create temporary file");
  }

  Status result;
  DWORD written = 0;
  if (::WriteFile(handle.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) == FALSE ||
      written != content.size()) {
    result = lastError("write");
  }
  if (::CloseHandle(handle.release()) == FALSE && result.ok()) {
    result = lastError("close temporary file");
  }
  if (result.ok()) {
    // A reader that opened the target without delete sharing makes the replacement fail
    // for a moment; other writers' renames collide the same way. Both pass, but several
    // writers at once can keep one waiting for a while, so the budget is time, not tries.
    bool moved = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!moved) {
      moved =
          ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
      if (!moved) {
        DWORD code = ::GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline) {
          ::SetLastError(code);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    if (!moved) {
      result = lastError("replace " + display(target));
    }
  }
  if (!result.ok()) {
    ::DeleteFileW(temporary.c_str());
  }
  return result;
}

} // namespace tovik::platform
