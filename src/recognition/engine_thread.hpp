#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace tovik::recognition {

// One long-lived thread that runs a model's work, one job at a time, for callers on any
// thread. The math library keeps its worker threads and scratch buffers per calling
// thread: a helper that answers each request on a fresh thread would otherwise build
// them anew (threads, page faults on tens of megabytes) for every dictation. Taking
// jobs in turn also keeps two dictations from fighting over the same cores.
class EngineThread {
public:
  EngineThread();
  EngineThread(const EngineThread &) = delete;
  EngineThread &operator=(const EngineThread &) = delete;
  ~EngineThread();

  // Runs `job` on the engine thread and returns its result once it is done.
  template <typename Job> auto run(Job job) -> decltype(job()) {
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

private:
  void post(std::function<void()> job);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace tovik::recognition
