#include "platform/process_list.hpp"

#include "platform/win32/wide.hpp"

#include <tlhelp32.h>

namespace tovik::platform {

namespace {

std::filesystem::path imageOf(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (::QueryFullProcessImageNameW(process, 0, path.data(), &size) == FALSE) {
    return {};
  }
  path.resize(size);
  return std::filesystem::path(path);
}

std::uint64_t startTimeOf(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (::GetProcessTimes(process, &created, &exited, &kernel, &user) == FALSE) {
    return 0;
  }
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32U) | created.dwLowDateTime;
}

} // namespace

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
      item.image = imageOf(process.get());
      item.startTime = startTimeOf(process.get());
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::int64_t ownProcessId() {
  return ::GetCurrentProcessId();
}

Status killProcessNow(const ProcessEntry &chosen) {
  const std::int64_t id = chosen.id;
  if (id <= 0 || id > 0xFFFFFFFFLL || static_cast<DWORD>(id) == ::GetCurrentProcessId()) {
    return Error{"refusing to end process " + std::to_string(id)};
  }
  if (chosen.image.empty() && chosen.startTime == 0) {
    return Error{"refusing to end process " + std::to_string(id) + ": it was not identified"};
  }
  // The open handle holds the id: it cannot pass to another process until the handle closes.
  win32::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                            static_cast<DWORD>(id)));
  if (!process.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_PARAMETER) {
      return {}; // no such process: gone already
    }
    return Error{"end process " + std::to_string(id) + ": " + win32::errorText(error)};
  }
  if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
    return {};
  }
  const bool sameImage = chosen.image.empty() || imageOf(process.get()) == chosen.image;
  const bool sameStart = chosen.startTime == 0 || startTimeOf(process.get()) == chosen.startTime;
  if (!sameImage || !sameStart) {
    return {}; // the chosen one has ended and its id was given to another program
  }
  if (::TerminateProcess(process.get(), 1) == FALSE) {
    return Error{"end process " + std::to_string(id) + ": " + win32::errorText(::GetLastError())};
  }
  ::WaitForSingleObject(process.get(), 2000);
  return {};
}

} // namespace tovik::platform
