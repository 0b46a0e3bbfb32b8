#include "platform/memory.hpp"

#include "platform/win32/wide.hpp"

#include <malloc.h>
#include <psapi.h>

namespace tovik::platform {

void returnFreedMemory() {
  _heapmin();
}

namespace {

std::optional<MemoryUse> memoryOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (::GetProcessMemoryInfo(process, &counters, sizeof counters) == FALSE) {
    return std::nullopt;
  }
  return MemoryUse{counters.WorkingSetSize, counters.PeakWorkingSetSize};
}

} // namespace

std::optional<MemoryUse> processMemory() {
  return memoryOf(::GetCurrentProcess());
}

std::optional<MemoryUse> processMemory(std::int64_t processId) {
  const win32::UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(processId)));
  if (!process.valid()) {
    return std::nullopt;
  }
  return memoryOf(process.get());
}

// The Windows heap already gives large blocks their own virtual memory, released on free.
void returnLargeBlocksAtOnce(std::size_t /*bytes*/) {}

} // namespace tovik::platform
