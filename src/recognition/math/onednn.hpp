#pragma once

// Shared pieces of the oneDNN-backed kernels (Linux build only).
#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace tovik::recognition::math::onednn {

[[nodiscard]] inline dnnl::memory::dim dim(std::size_t value) {
  return static_cast<dnnl::memory::dim>(value);
}

// The one CPU engine of the process.
[[nodiscard]] const dnnl::engine &cpu();

// A failing status is a programming fault (shapes are checked before), never user input.
void check(dnnl_status_t status, const char *what);

// A primitive made with a user-managed scratchpad, and the scratchpad it needs.
struct Prepared {
  dnnl::primitive primitive;
  dnnl::memory::desc scratchpad;
};

// Runs a prepared primitive on the calling thread: its scratch memory is this thread's
// own, so one primitive may run on several threads.
void execute(const Prepared &prepared, std::unordered_map<int, dnnl::memory> args);

// Rows per task when a large product is cut into tasks that the cores take as they come
// free: a core slowed by another program then takes fewer, where oneDNN's own fixed split
// would wait for it. Large enough for the kernels to run at full speed on each.
inline constexpr std::size_t kRowBlock = 96;

// Keeps small products on the calling thread. Waking the other threads costs more than a
// decoder-sized product saves, and on a busy machine every parallel step can wait a whole
// scheduler slice for a descheduled worker. Applies to the calling thread's kernels (and
// the primitives it creates) while alive.
class ThreadBudget {
public:
  // `work`: multiply-adds or elements the next kernel does.
  explicit ThreadBudget(std::size_t work);
  ThreadBudget(const ThreadBudget &) = delete;
  ThreadBudget &operator=(const ThreadBudget &) = delete;
  ~ThreadBudget();

  [[nodiscard]] bool parallel() const { return previous_ == 0; }

private:
  int previous_ = 0; // the thread count to restore, 0 when nothing was changed
};

} // namespace tovik::recognition::math::onednn
