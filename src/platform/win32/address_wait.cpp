#include "platform/address_wait.hpp"

#include <windows.h>

namespace tovik::platform {

// std::atomic's own wait goes through mingw's condition variables (events); WaitOnAddress
// is the system's futex, and Wine maps it onto Linux futexes.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void waitWhileEqual(const std::atomic<std::uint32_t> &word, std::uint32_t expected) {
  WaitOnAddress(const_cast<std::atomic<std::uint32_t> *>(&word), &expected, sizeof expected, INFINITE);
}

void wakeAllWaiting(std::atomic<std::uint32_t> &word) {
  WakeByAddressAll(&word);
}

} // namespace tovik::platform
