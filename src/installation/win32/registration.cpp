#include "installation/registration.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "platform/win32/wide.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

namespace tovik::installation {

namespace {

using platform::win32::errorText;
using platform::win32::toWide;

constexpr const wchar_t *kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tovik AI Sayvo";
constexpr const wchar_t *kShortcutName = L"Tovik AI Sayvo.lnk";

// COM on the calling thread for as long as the object lives.
class ComScope {
public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) {
      ::CoUninitialize();
    }
  }
  ComScope(const ComScope &) = delete;
  ComScope &operator=(const ComScope &) = delete;

private:
  HRESULT result_;
};

template <typename T> class ComPtr {
public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) {
      p_->Release();
    }
  }
  ComPtr(const ComPtr &) = delete;
  ComPtr &operator=(const ComPtr &) = delete;
  T **out() { return &p_; }
  T *operator->() const { return p_; }
  [[nodiscard]] T *get() const { return p_; }

private:
  T *p_ = nullptr;
};

Result<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw);
  if (FAILED(hr)) {
    ::CoTaskMemFree(raw);
    return Error{"find a shell folder: " + errorText(static_cast<DWORD>(hr))};
  }
  std::filesystem::path folder(raw);
  ::CoTaskMemFree(raw);
  return folder;
}

std::string hresultText(HRESULT hr) {
  return errorText(static_cast<DWORD>(hr));
}

Status writeShortcut(const InstallPaths &paths, REFKNOWNFOLDERID where) {
  auto folder = knownFolder(where);
  if (!folder) {
    return folder.error();
  }
  const ComScope com;
  ComPtr<IShellLinkW> link;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void **>(link.out()));
  if (FAILED(hr)) {
    return Error{"create a shortcut: " + hresultText(hr)};
  }
  link->SetPath(paths.installed().controller().c_str());
  link->SetArguments(L"");
  link->SetWorkingDirectory(paths.installDir.c_str());
  link->SetDescription(toWide(kProductName).c_str());
  std::error_code ec;
  if (std::filesystem::exists(paths.installed().icon(), ec)) {
    link->SetIconLocation(paths.installed().icon().c_str(), 0);
  }
  ComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(file.out()));
  if (FAILED(hr)) {
    return Error{"save a shortcut: " + hresultText(hr)};
  }
  std::filesystem::create_directories(folder.value(), ec);
  const std::filesystem::path target = folder.value() / kShortcutName;
  hr = file->Save(target.c_str(), TRUE);
  if (FAILED(hr)) {
    return Error{"save " + pathToUtf8(target) + ": " + hresultText(hr)};
  }
  return {};
}

Status setString(HKEY key, const wchar_t *name, const std::wstring &value) {
  const LSTATUS status = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    return Error{"write the uninstall entry: " + errorText(static_cast<DWORD>(status))};
  }
  return {};
}

Status setNumber(HKEY key, const wchar_t *name, DWORD value) {
  const LSTATUS status =
      ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
  if (status != ERROR_SUCCESS) {
    return Error{"write the uninstall entry: " + errorText(static_cast<DWORD>(status))};
  }
  return {};
}

} // namespace

Status createMenuEntry(const InstallPaths &paths) {
  return writeShortcut(paths, FOLDERID_Programs);
}

Status enableStartAtLogin(const InstallPaths &paths) {
  return writeShortcut(paths, FOLDERID_Startup);
}

Status createUninstallEntry(const InstallPaths &paths) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey); // created anew on every run
  HKEY key = nullptr;
  const LSTATUS created = ::RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_SET_VALUE, nullptr, &key, nullptr);
  if (created != ERROR_SUCCESS) {
    return Error{"create the uninstall entry: " + errorText(static_cast<DWORD>(created))};
  }
  const std::wstring controller = paths.installed().controller().wstring();
  const Status written[] = {
      setString(key, L"DisplayName", toWide(kProductName)),
      setString(key, L"DisplayVersion", toWide(kVersionText)),
      setString(key, L"Publisher", L"Brellun"),
      setString(key, L"InstallLocation", paths.installDir.wstring()),
      setString(key, L"DisplayIcon", paths.installed().icon().wstring()),
      setString(key, L"UninstallString", L"\"" + controller + L"\" --uninstall"),
      setNumber(key, L"NoModify", 1),
      setNumber(key, L"NoRepair", 1),
  };
  ::RegCloseKey(key);
  for (const Status &status : written) {
    if (!status) {
      return status;
    }
  }
  return {};
}

std::vector<std::filesystem::path> registrationEntries(const InstallPaths & /*paths*/) {
  std::vector<std::filesystem::path> entries;
  for (const KNOWNFOLDERID *where : {&FOLDERID_Programs, &FOLDERID_Startup}) {
    if (auto folder = knownFolder(*where)) {
      entries.push_back(folder.value() / kShortcutName);
    }
  }
  return entries;
}

Result<std::filesystem::path> registeredInstallDirectory(const InstallPaths &paths) {
  DWORD size = 0;
  LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &size);
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (status == ERROR_SUCCESS) {
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = ::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ, nullptr, value.data(),
                            &size);
  }
  if (status == ERROR_FILE_NOT_FOUND) {
    // No entry: an earlier uninstall may have removed it and then failed to finish. The one
    // place the installer installs to is the candidate; the product-folder checks still decide.
    return paths.installDir;
  }
  if (status != ERROR_SUCCESS) {
    return Error{"no uninstall entry records the install directory: " + errorText(static_cast<DWORD>(status))};
  }
  value.resize(::wcsnlen(value.c_str(), value.size()));
  return std::filesystem::path(value);
}

Status removeUninstallEntry() {
  const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return Error{"remove the uninstall entry: " + errorText(static_cast<DWORD>(status))};
  }
  return {};
}

void removeOldDesktopShortcut(const InstallPaths & /*paths*/) {
  if (auto desktop = knownFolder(FOLDERID_Desktop)) {
    ::DeleteFileW((desktop.value() / kShortcutName).c_str());
  }
}

} // namespace tovik::installation
