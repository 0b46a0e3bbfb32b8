#pragma once

#include <atomic>
#include <cstdint>

// Sleeping on a word of memory until another thread changes it: the operating system's
// own primitive (futex on Linux, WaitOnAddress on Windows), which costs a few
// microseconds where a semaphore or an event can cost far more (under Wine, a round trip
// to its server process).
namespace tovik::platform {

// Blocks while `word` holds `expected`; may also return without a change, so callers
// check the word again.
void waitWhileEqual(const std::atomic<std::uint32_t> &word, std::uint32_t expected);

// Wakes every thread waiting on `word`.
void wakeAllWaiting(std::atomic<std::uint32_t> &word);

} // namespace tovik::platform
