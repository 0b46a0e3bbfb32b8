#include "recognition/math/tasks.hpp"

// The Linux build's tasks: on the OpenMP threads oneDNN runs its products on, so that one
// set of threads shares the cores (math/worker_pool.hpp says why Windows has its own).
namespace tovik::recognition::math::tasks_detail {

void runParallel(std::size_t count, Call call, const void *context) {
#pragma omp parallel for schedule(dynamic)
  for (std::size_t i = 0; i < count; ++i) {
    call(context, i);
  }
}

} // namespace tovik::recognition::math::tasks_detail
