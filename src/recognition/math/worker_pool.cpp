#include "recognition/math/worker_pool.hpp"

#include "platform/address_wait.hpp"

namespace tovik::recognition::math {

namespace {

// Pause instructions a thread spins for before it sleeps (tens of microseconds): products
// follow one another closely while the engine runs, and a spinning thread answers at once.
constexpr int kSpinsBeforeSleeping = 2000;

constexpr unsigned kIndexBits = 24;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
constexpr std::size_t kMaxTasks = kIndexMask;

std::uint64_t ticket(std::uint64_t job, std::uint64_t count, std::uint64_t next) {
  return (job << (2 * kIndexBits)) | (count << kIndexBits) | next;
}
std::uint64_t jobOf(std::uint64_t t) {
  return t >> (2 * kIndexBits);
}
std::uint64_t countOf(std::uint64_t t) {
  return (t >> kIndexBits) & kIndexMask;
}
std::uint64_t nextOf(std::uint64_t t) {
  return t & kIndexMask;
}

void pause() {
  __builtin_ia32_pause();
}

// True on the workers, and on a thread while it runs a job: tasks started from there run
// in order on that thread.
thread_local bool insideJob = false;

} // namespace

WorkerPool::WorkerPool(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back([this] { serve(); });
  }
}

WorkerPool::~WorkerPool() {
  stop_.store(true);
  wake_.fetch_add(1, std::memory_order_release);
  platform::wakeAllWaiting(wake_);
  for (auto &t : threads_) {
    t.join();
  }
}

bool WorkerPool::run(std::size_t count, tasks_detail::Call call, const void *context) {
  if (threads_.empty() || insideJob || count > kMaxTasks) {
    return false;
  }
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    return false;
  }
  insideJob = true;
  call_ = call;
  context_ = context;
  done_.store(0, std::memory_order_relaxed);
  const std::uint64_t job = (jobOf(ticket_.load(std::memory_order_relaxed)) + 1) & 0xFFFFU;
  ticket_.store(ticket(job, count, 0), std::memory_order_release);
  wake_.fetch_add(1);
  // Only a sleeping worker needs the system call (under Wine it is not free): a spinning one
  // sees the count move. Either this load sees a worker about to sleep, or that worker's
  // sleep sees the new count (both sequentially consistent).
  if (sleepers_.load() != 0) {
    platform::wakeAllWaiting(wake_);
  }
  work(job);
  // Every task has been handed out; wait for those still running elsewhere.
  int spins = 0;
  for (std::uint32_t done = done_.load(std::memory_order_acquire); done != count;
       done = done_.load(std::memory_order_acquire)) {
    if (++spins < kSpinsBeforeSleeping) {
      pause();
    } else {
      callerSleeping_.store(true);
      platform::waitWhileEqual(done_, done);
      callerSleeping_.store(false);
    }
  }
  insideJob = false;
  return true;
}

void WorkerPool::work(std::uint64_t job) {
  for (;;) {
    std::uint64_t t = ticket_.load(std::memory_order_acquire);
    do {
      if (jobOf(t) != job || nextOf(t) >= countOf(t)) {
        return;
      }
    } while (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    // The claimed task keeps the job's caller waiting, so its call and context stay.
    call_(context_, static_cast<std::size_t>(nextOf(t)));
    if (done_.fetch_add(1) + 1 == countOf(t) && callerSleeping_.load()) {
      platform::wakeAllWaiting(done_);
    }
  }
}

void WorkerPool::serve() {
  insideJob = true;
  // The count the pool started with, not the one this thread first reads: a thread that
  // starts late must still see every job (and the stop) published since.
  std::uint32_t seen = 0;
  for (;;) {
    int spins = 0;
    std::uint32_t now = wake_.load(std::memory_order_acquire);
    for (; now == seen; now = wake_.load(std::memory_order_acquire)) {
      if (++spins < kSpinsBeforeSleeping) {
        pause();
      } else {
        sleepers_.fetch_add(1);
        platform::waitWhileEqual(wake_, seen);
        sleepers_.fetch_sub(1);
      }
    }
    seen = now;
    if (stop_.load()) {
      return;
    }
    work(jobOf(ticket_.load(std::memory_order_acquire)));
  }
}

} // namespace tovik::recognition::math
