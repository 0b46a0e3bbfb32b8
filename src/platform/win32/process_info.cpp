#include "platform/process_info.hpp"

#include "platform/win32/wide.hpp"

// winsock2 before iphlpapi, which needs its types.
#include <iphlpapi.h>
#include <winsock2.h>

#include <vector>

namespace tovik::platform {

namespace {
template <typename Table, typename Row> std::optional<TcpListener> scanTable(ULONG family, unsigned short port) {
  DWORD size = 0;
  ::GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  std::vector<unsigned char> buffer(size + 4096);
  size = static_cast<DWORD>(buffer.size());
  if (::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) {
    return std::nullopt;
  }
  const auto *table = reinterpret_cast<const Table *>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const Row &row = table->table[i];
    if (::ntohs(static_cast<u_short>(row.dwLocalPort)) == port) {
      return TcpListener{static_cast<std::int64_t>(row.dwOwningPid)};
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<TcpListener> findTcpListener(unsigned short port) {
  if (auto v4 = scanTable<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(AF_INET, port)) {
    return v4;
  }
  return scanTable<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(AF_INET6, port);
}

Result<std::filesystem::path> processImagePath(std::int64_t processId) {
  win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
  if (!process.valid()) {
    return Error{"process " + std::to_string(processId) + ": " + win32::errorText(::GetLastError())};
  }
  std::vector<wchar_t> buffer(32768);
  DWORD length = static_cast<DWORD>(buffer.size());
  if (::QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &length) == FALSE) {
    return Error{"process " + std::to_string(processId) + ": " + win32::errorText(::GetLastError())};
  }
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

} // namespace tovik::platform
