#pragma once

#include "common/error.hpp"
#include "platform/process.hpp"
#include "tray/controller_log.hpp"
#include "tray/tray_paths.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tovik::tray {

// Starts, restarts and stops the helper. Starts and restarts (up to the 30 s readiness
// wait) run one at a time on a worker thread of their own, so the menu stays responsive
// and two helpers are never started side by side.
class HelperSupervisor {
public:
  struct Hooks {
    // A restart failed; called on the worker thread.
    std::function<void(const Error &)> restartFailed;
    // A start, restart or stop has finished; called on the thread that did it.
    std::function<void()> changed;
  };

  HelperSupervisor(TrayPaths paths, ControllerLog &log, unsigned short port, Hooks hooks);
  HelperSupervisor(const HelperSupervisor &) = delete;
  HelperSupervisor &operator=(const HelperSupervisor &) = delete;
  // Cancels a readiness wait and joins the worker; the helper keeps running.
  ~HelperSupervisor();

  // The start-up start; its failure is only logged.
  void startInBackground();
  // The menu's Restart: refused (false) while a start or restart is still running.
  bool requestRestart();
  // After a voice change: runs once the current start or restart has finished.
  void requestRestartForNewVoice();
  [[nodiscard]] bool busy();

  // Quit: ends any wait on the worker, then stops the helper on the calling thread.
  void stopForQuit();
  // The tray could not start: ends the helper this controller started, and nothing else.
  void abandonStart();

  // The operations themselves, blocking.
  Status startHelper();
  void stopHelper();

private:
  enum class Job { start, restart };
  void enqueue(Job job);
  void workerLoop();
  void runRestart();
  void cancelWorker();
  [[nodiscard]] bool isInstalledHelper(std::int64_t processId) const;

  TrayPaths paths_;
  ControllerLog &log_;
  unsigned short port_;
  Hooks hooks_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool running_ = false;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};
  std::thread worker_;

  std::mutex childMutex_;
  std::optional<platform::Process> child_;
};

} // namespace tovik::tray
