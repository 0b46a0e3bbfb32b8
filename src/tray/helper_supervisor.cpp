#include "tray/helper_supervisor.hpp"

#include "common/paths.hpp"
#include "platform/process_info.hpp"
#include "tray/helper_client.hpp"
#include "tray/voice_selection.hpp"

#include <fstream>

namespace tovik::tray {

namespace {
constexpr int kReadinessChecks = 120;
constexpr std::chrono::milliseconds kReadinessPause{250};
constexpr std::chrono::milliseconds kRestartPause{400};
// How long a helper we ended gets to disappear before the port is looked at.
constexpr std::chrono::seconds kExitWait{3};
} // namespace

HelperSupervisor::HelperSupervisor(TrayPaths paths, ControllerLog &log, unsigned short port, Hooks hooks)
    : paths_(std::move(paths)), log_(log), port_(port), hooks_(std::move(hooks)) {
  worker_ = std::thread([this] { workerLoop(); });
}

HelperSupervisor::~HelperSupervisor() {
  cancelWorker();
}

void HelperSupervisor::cancelWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  cancel_ = true;
  wake_.notify_all();
  if (worker_.joinable()) {
    worker_.join();
  }
}

void HelperSupervisor::enqueue(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    jobs_.push_back(job);
  }
  wake_.notify_all();
}

bool HelperSupervisor::busy() {
  std::lock_guard lock(mutex_);
  return running_ || !jobs_.empty();
}

void HelperSupervisor::startInBackground() {
  enqueue(Job::start);
}

bool HelperSupervisor::requestRestart() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || running_ || !jobs_.empty()) {
      return false;
    }
    jobs_.push_back(Job::restart);
  }
  wake_.notify_all();
  return true;
}

void HelperSupervisor::requestRestartForNewVoice() {
  {
    std::lock_guard lock(mutex_);
    // One restart still waiting to run picks up the new voice as well.
    if (stopping_ || (!jobs_.empty() && jobs_.back() == Job::restart)) {
      return;
    }
    jobs_.push_back(Job::restart);
  }
  wake_.notify_all();
}

void HelperSupervisor::workerLoop() {
  for (;;) {
    Job job{};
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) {
        return;
      }
      job = jobs_.front();
      jobs_.pop_front();
      running_ = true;
    }
    if (job == Job::start) {
      Status started = startHelper();
      if (!started && !cancel_) {
        log_.line("Helper startup failed: " + started.error().message);
      }
    } else {
      runRestart();
    }
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    if (hooks_.changed) {
      hooks_.changed();
    }
  }
}

void HelperSupervisor::runRestart() {
  stopHelper();
  std::this_thread::sleep_for(kRestartPause);
  Status started = startHelper();
  if (cancel_) {
    return;
  }
  if (started) {
    log_.line("Restart completed");
  } else {
    log_.line("Restart failed: " + started.error().message);
    if (hooks_.restartFailed) {
      hooks_.restartFailed(started.error());
    }
  }
}

Status HelperSupervisor::startHelper() {
  if (healthRunning(port_)) {
    return {};
  }
  std::error_code missing;
  if (!std::filesystem::exists(paths_.helper(), missing)) {
    if (!missing) {
      missing = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return Error{"local helper not found: " + missing.message()};
  }
  platform::ProcessSpec spec{paths_.helper(), {"--port", std::to_string(port_)}, paths_.base};
  const std::string voice = currentVoiceSelection(paths_.voiceSelection());
  if (!voice.empty()) {
    spec.arguments.push_back("--voice");
    spec.arguments.push_back(voice);
  }
  auto started = platform::startHiddenProcess(spec);
  if (!started) {
    return started.error();
  }
  const std::int64_t pid = started.value().id();
  {
    std::lock_guard lock(childMutex_);
    child_ = std::move(started.value());
  }
  {
    std::ofstream pidFile(paths_.helperPid(), std::ios::binary | std::ios::trunc);
    pidFile << pid;
  }
  for (int check = 0; check < kReadinessChecks && !cancel_; ++check) {
    if (healthRunning(port_)) {
      return {};
    }
    std::this_thread::sleep_for(kReadinessPause);
  }
  if (cancel_) {
    return Error{"helper start cancelled"};
  }
  return Error{"Tovik local helper did not become ready within 30 seconds"};
}

bool HelperSupervisor::isInstalledHelper(std::int64_t processId) const {
  auto image = platform::processImagePath(processId);
  return image && platform::sameFile(image.value(), paths_.helper());
}

void HelperSupervisor::stopHelper() {
  postStop(port_);
  std::int64_t ownId = 0;
  {
    std::lock_guard lock(childMutex_);
    if (child_ && child_->valid()) {
      ownId = child_->id();
      (void)child_->killTree();
      (void)child_->waitFor(kExitWait);
    }
    child_.reset();
  }
  // Whoever else listens on the port is ended only when it is the installed helper (a
  // copy an earlier tray started); any other program keeps its port.
  if (auto listener = platform::findTcpListener(port_)) {
    const std::int64_t id = listener->processId;
    if (id > 0 && (id == ownId || isInstalledHelper(id))) {
      if (Status ended = platform::endProcessTree(id, paths_.helper()); !ended) {
        log_.line("Could not stop the helper pid=" + std::to_string(id) + ": " + ended.error().message);
      }
    } else if (id > 0) {
      log_.line("Port " + std::to_string(port_) + " is held by another program (pid=" + std::to_string(id) +
                "); it was left running");
    } else {
      log_.line("Port " + std::to_string(port_) +
                " is held by a program that could not be identified; it was left running");
    }
  }
  std::error_code ignored;
  std::filesystem::remove(paths_.helperPid(), ignored);
  if (hooks_.changed) {
    hooks_.changed();
  }
}

void HelperSupervisor::stopForQuit() {
  cancelWorker();
  stopHelper();
}

void HelperSupervisor::abandonStart() {
  cancelWorker();
  std::lock_guard lock(childMutex_);
  if (child_ && child_->valid()) {
    (void)child_->killTree();
    (void)child_->waitFor(kExitWait);
  }
  child_.reset();
  std::error_code ignored;
  std::filesystem::remove(paths_.helperPid(), ignored);
}

} // namespace tovik::tray
