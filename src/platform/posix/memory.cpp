#include "platform/memory.hpp"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc
#include <fstream>
#include <string>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovik::platform {

void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::optional<MemoryUse> processMemory() {
  return processMemory(::getpid());
}

std::optional<MemoryUse> processMemory(std::int64_t processId) {
  std::ifstream status("/proc/" + std::to_string(processId) + "/status");
  MemoryUse use;
  int found = 0;
  // "VmRSS:     1234 kB"
  for (std::string line; std::getline(status, line);) {
    const bool resident = line.rfind("VmRSS:", 0) == 0;
    const bool peak = line.rfind("VmHWM:", 0) == 0;
    if (resident || peak) {
      const std::uint64_t bytes = std::stoull(line.substr(6)) * 1024;
      (resident ? use.resident : use.peak) = bytes;
      ++found;
    }
  }
  if (found != 2) {
    return std::nullopt;
  }
  return use;
}

void returnLargeBlocksAtOnce(std::size_t bytes) {
#if defined(__GLIBC__)
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

} // namespace tovik::platform
