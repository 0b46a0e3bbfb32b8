#include "platform/browser_liveness.hpp"

#include "platform/win32/wide.hpp"

#include <tlhelp32.h>
#include <wchar.h>

namespace tovik::platform {

bool browserIsRunning() {
  win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) {
    return true;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (::Process32FirstW(snapshot.get(), &entry) == FALSE) {
    return true;
  }
  do {
    if (::_wcsicmp(entry.szExeFile, L"chrome.exe") == 0) {
      return true;
    }
  } while (::Process32NextW(snapshot.get(), &entry) != FALSE);
  return false;
}

} // namespace tovik::platform
