#include "platform/process_list.hpp"

#include "platform/win32/wide.hpp"

#include <tlhelp32.h>

namespace tovik::platform {

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> out;
  win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) {
    return out;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more != FALSE;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    ProcessEntry item;
    item.id = entry.th32ProcessID;
    item.parentId = entry.th32ParentProcessID;
    win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process.valid()) {
      std::wstring path(32768, L'\0');
      DWORD size = static_cast<DWORD>(path.size());
      if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size) != FALSE) {
        path.resize(size);
        item.image = std::filesystem::path(path);
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::int64_t ownProcessId() {
  return ::GetCurrentProcessId();
}

Status killProcessNow(std::int64_t id) {
  if (id <= 0 || static_cast<DWORD>(id) == ::GetCurrentProcessId()) {
    return Error{"refusing to end process " + std::to_string(id)};
  }
  win32::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  if (!process.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_PARAMETER) {
      return {}; // no such process: gone already
    }
    return Error{"end process " + std::to_string(id) + ": " + win32::errorText(error)};
  }
  if (::TerminateProcess(process.get(), 1) == FALSE) {
    return Error{"end process " + std::to_string(id) + ": " + win32::errorText(::GetLastError())};
  }
  ::WaitForSingleObject(process.get(), 2000);
  return {};
}

} // namespace tovik::platform
