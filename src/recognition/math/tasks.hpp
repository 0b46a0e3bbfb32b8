#pragma once

#include <cstddef>

namespace tovik::recognition::math {

// Runs task(0) … task(count − 1): handed to the cores as they come free when `parallel`,
// so a core slowed by another program simply takes fewer; otherwise in order on the
// calling thread, without entering a parallel region at all (under Wine even an OpenMP
// region of one thread costs far more than a decoder step's small products).
template <typename Task> void runTasks(std::size_t count, bool parallel, const Task &task) {
  if (!parallel || count < 2) {
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
    }
    return;
  }
#pragma omp parallel for schedule(dynamic)
  for (std::size_t i = 0; i < count; ++i) {
    task(i);
  }
}

} // namespace tovik::recognition::math
