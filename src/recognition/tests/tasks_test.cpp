// The engine's tasks, and its own worker threads (the Windows build's; Linux hands the
// tasks to OpenMP): every task runs exactly once, whoever starts the tasks (two threads at
// once, a task starting tasks of its own) and however often.
#include "recognition/math/tasks.hpp"
#include "recognition/math/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tovik::recognition::math {
namespace {

// Runs `rounds` products' worth of tasks, every tenth task starting five of its own, and
// counts every run.
void runRounds(int rounds, std::vector<std::atomic<int>> &runs, std::vector<std::atomic<int>> &innerRuns) {
  for (int round = 0; round < rounds; ++round) {
    runTasks(runs.size(), true, [&](std::size_t i) {
      runs[i].fetch_add(1);
      if (i % 10 == 0) {
        runTasks(5, true, [&](std::size_t j) { innerRuns[i / 10 * 5 + j].fetch_add(1); });
      }
    });
  }
}

TEST(RunTasks, RunsEveryTaskOnceFromTwoThreadsAndFromInsideTasks) {
  constexpr int kRounds = 300;
  constexpr std::size_t kTasks = 50;
  std::vector<std::atomic<int>> runsA(kTasks);
  std::vector<std::atomic<int>> innerA(kTasks / 10 * 5);
  std::vector<std::atomic<int>> runsB(kTasks);
  std::vector<std::atomic<int>> innerB(kTasks / 10 * 5);
  std::thread other([&] { runRounds(kRounds, runsB, innerB); });
  runRounds(kRounds, runsA, innerA);
  other.join();
  for (const auto *counts : {&runsA, &innerA, &runsB, &innerB}) {
    for (const auto &count : *counts) {
      EXPECT_EQ(count.load(), kRounds);
    }
  }
  // Run in order when not parallel, and nothing for no tasks.
  std::vector<std::size_t> order;
  runTasks(4, false, [&](std::size_t i) { order.push_back(i); });
  runTasks(0, true, [&](std::size_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(WorkerPool, RunsEveryTaskOnceAndLeavesToTheCallerWhatItCannotHandOut) {
  std::vector<std::atomic<int>> runs(37);
  const auto count = [](const void *context, std::size_t i) {
    (*static_cast<std::vector<std::atomic<int>> *>(const_cast<void *>(context)))[i].fetch_add(1);
  };
  {
    WorkerPool pool(2);
    for (int round = 0; round < 500; ++round) {
      ASSERT_TRUE(pool.run(runs.size(), count, &runs));
    }
    // From inside one of its own tasks the pool hands out nothing.
    bool nested = true;
    const auto inside = [&pool, &nested](std::size_t) {
      nested = pool.run(
          2, [](const void *, std::size_t) {}, nullptr);
    };
    ASSERT_TRUE(pool.run(
        1, [](const void *context, std::size_t i) { (*static_cast<const decltype(inside) *>(context))(i); }, &inside));
    EXPECT_FALSE(nested);
  }
  for (const auto &r : runs) {
    EXPECT_EQ(r.load(), 500);
  }
  WorkerPool none(0);
  EXPECT_FALSE(none.run(runs.size(), count, &runs));
}

} // namespace
} // namespace tovik::recognition::math
