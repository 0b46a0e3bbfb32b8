#pragma once

#include "recognition/math/tasks.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::recognition::math {

// Worker threads that sleep on a word of memory (platform/address_wait.hpp) between jobs
// and take a job's tasks as they come free. In the Windows build they run the engine's
// tasks: mingw's OpenMP sleeps and wakes its threads on Windows semaphores, and under Wine
// each of those is a round trip to Wine's server process (a parallel region cost 0.2–0.3 ms
// there against 3–4 µs on Linux). The Linux build, whose products run on oneDNN's OpenMP
// threads, keeps OpenMP for its own tasks too, so that one set of threads shares the cores.
class WorkerPool {
public:
  explicit WorkerPool(unsigned workers);
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;
  ~WorkerPool();

  // Runs call(context, 0 … count − 1) on the calling thread and the workers. False, with
  // nothing run, when the tasks cannot be handed out (no workers, another thread's job
  // running, or the call made from inside a task): the caller then runs them itself.
  bool run(std::size_t count, tasks_detail::Call call, const void *context);

private:
  void work(std::uint64_t job);
  void serve();

  std::mutex mutex_; // one job at a time
  // The job's number, its task count and the next task to hand out, in one word, so that a
  // thread claims a task of the job it saw or none at all.
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<std::uint32_t> done_{0};
  std::atomic<std::uint32_t> wake_{0}; // moves on with every job
  std::atomic<unsigned> sleepers_{0};  // workers asleep on wake_, or about to be
  std::atomic<bool> callerSleeping_{false};
  std::atomic<bool> stop_{false};
  tasks_detail::Call call_ = nullptr;
  const void *context_ = nullptr;
  std::vector<std::thread> threads_;
};

} // namespace tovik::recognition::math
