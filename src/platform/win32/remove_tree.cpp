#include "platform/temp_dir.hpp"

#include "platform/win32/wide.hpp"

#include <chrono>
#include <string_view>
#include <thread>

namespace tovik::platform {

namespace {
// Windows refuses to delete a program file or a working directory for a moment after the
// process that used it has ended (and a virus scanner may hold a new file briefly), so a
// failed removal is tried again for a few seconds before it is given up.
constexpr int kRemoveAttempts = 50;
constexpr auto kRemovePause = std::chrono::milliseconds(100);

Status failure(const std::filesystem::path &path, DWORD error) {
  return Error{"remove " + win32::toUtf8(path.wstring()) + ": " + win32::errorText(error)};
}

bool missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// One entry, with what `attributes` says of it. The walk is this program's own:
// std::filesystem on mingw takes a junction for a folder and would delete what it points
// at. Any reparse point (junction, symbolic link, mount point) is removed as an entry and
// never entered. Every entry is tried; the first failure is returned.
Status removeEntry(const std::filesystem::path &path, DWORD attributes) {
  // DeleteFileW refuses read-only files, which unpacked packages may hold.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  Status status;
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = (path / L"*").wstring();
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") {
          continue;
        }
        Status child = removeEntry(path / found.cFileName, found.dwFileAttributes);
        if (status.ok() && !child.ok()) {
          status = child;
        }
      } while (::FindNextFileW(search, &found) != FALSE);
      ::FindClose(search);
    }
  }
  const BOOL removed = folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
  const DWORD error = removed != FALSE ? ERROR_SUCCESS : ::GetLastError();
  if (removed == FALSE && !missing(error) && status.ok()) {
    status = failure(path, error);
  }
  return status;
}

Status removeOnce(const std::filesystem::path &path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return missing(error) ? Status{} : failure(path, error);
  }
  return removeEntry(path, attributes);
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
