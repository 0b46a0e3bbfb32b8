#include "recognition/engine_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovik::recognition {
namespace {

TEST(EngineThread, RunsEveryCallersJobOnOneThreadOneAtATimeAndReturnsItsResult) {
  EngineThread engine;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::mutex idsMutex;
  std::set<std::thread::id> ids;
  std::vector<std::thread> callers;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] = engine.run([&, i] {
        if (++running > 1) {
          overlapped = true;
        }
        {
          const std::lock_guard lock(idsMutex);
          ids.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        return "job " + std::to_string(i);
      });
    });
  }
  for (auto &caller : callers) {
    caller.join();
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)], "job " + std::to_string(i));
  }
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(ids.size(), 1U);
  EXPECT_NE(*ids.begin(), std::this_thread::get_id());
}

TEST(EngineThread, AnExceptionReachesTheCaller) {
  EngineThread engine;
  EXPECT_THROW(engine.run([]() -> int { throw std::runtime_error("broken"); }), std::runtime_error);
  EXPECT_EQ(engine.run([] { return 7; }), 7); // and the thread goes on
}

} // namespace
} // namespace tovik::recognition
