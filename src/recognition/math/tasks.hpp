#pragma once

#include <cstddef>

namespace tovik::recognition::math {

namespace tasks_detail {
using Call = void (*)(const void *context, std::size_t task);
// Runs call(context, 0 … count − 1) on the calling thread and the engine's worker threads.
void runParallel(std::size_t count, Call call, const void *context);
} // namespace tasks_detail

// Runs task(0) … task(count − 1): handed to the cores as they come free when `parallel`,
// so a core slowed by another program simply takes fewer; otherwise in order on the
// calling thread, without waking another thread at all (a decoder step's small products
// cost less than the wake-up). A task that runs tasks of its own runs them in order, as
// does a second thread starting tasks while another's are running.
template <typename Task> void runTasks(std::size_t count, bool parallel, const Task &task) {
  if (!parallel || count < 2) {
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
    }
    return;
  }
  tasks_detail::runParallel(
      count, [](const void *context, std::size_t i) { (*static_cast<const Task *>(context))(i); }, &task);
}

} // namespace tovik::recognition::math
