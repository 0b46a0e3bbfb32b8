#include "recognition/math/tasks.hpp"

#include "recognition/math/worker_pool.hpp"

#include <algorithm>
#include <thread>

// The Windows build's tasks: the engine's own workers, one per further core.
namespace tovik::recognition::math::tasks_detail {

void runParallel(std::size_t count, Call call, const void *context) {
  static WorkerPool pool(std::min(std::max(1U, std::thread::hardware_concurrency()), 64U) - 1);
  if (!pool.run(count, call, context)) {
    for (std::size_t i = 0; i < count; ++i) {
      call(context, i);
    }
  }
}

} // namespace tovik::recognition::math::tasks_detail
