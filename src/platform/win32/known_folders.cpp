#include "platform/known_folders.hpp"

#include "platform/win32/wide.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace tovik::platform {

namespace {
Result<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id, const char *what) {
  PWSTR raw = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  std::filesystem::path path = SUCCEEDED(hr) && raw != nullptr ? std::filesystem::path(raw) : std::filesystem::path();
  ::CoTaskMemFree(raw);
  if (FAILED(hr)) {
    return Error{std::string("locate ") + what + ": " + win32::errorText(static_cast<DWORD>(hr))};
  }
  return path;
}
} // namespace

Result<std::filesystem::path> temporaryDirectory() {
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) {
    return Error{"locate temporary directory: " + win32::errorText(::GetLastError())};
  }
  std::wstring path(buffer, length);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
    path.pop_back();
  }
  return std::filesystem::path(path);
}

Result<std::filesystem::path> localAppDataDirectory() {
  return knownFolder(FOLDERID_LocalAppData, "local app data");
}

Result<std::filesystem::path> userProfileDirectory() {
  return knownFolder(FOLDERID_Profile, "user profile");
}

Result<std::filesystem::path> roamingAppDataDirectory() {
  return knownFolder(FOLDERID_RoamingAppData, "app data");
}

} // namespace tovik::platform
