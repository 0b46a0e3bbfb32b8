#pragma once

// A speech recognition engine for tests: its models answer with fixed segments, can be
// held at model creation or in recognition until the test releases them, and count what
// was asked of them.
#include "recognition/recognition_backend.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tovik::helper::testing_support {

// A door that stays shut until opened.
class Gate {
public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  // Waits for the door, looking at `cancelled` now and then (nothing tells the door when
  // it changes); false when it said so first.
  bool passUnless(const recognition::CancelCheck &cancelled) {
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return open_; })) {
      if (cancelled && cancelled()) {
        return false;
      }
    }
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;

public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
};

class TestModel final : public recognition::RecognitionModel {
public:
  TestModel(std::string name, std::vector<std::string> segments, Gate &recognition, std::atomic<int> &running,
            std::atomic<int> &cancelled)
      : name_(std::move(name)), segments_(std::move(segments)), recognition_(recognition), running_(running),
        cancelled_(cancelled) {}

  Result<std::vector<std::string>> transcribe(const std::filesystem::path &wavFile,
                                              const std::optional<std::string> &language,
                                              const recognition::CancelCheck &cancelled) override {
    ++running_;
    const bool passed = recognition_.passUnless(cancelled);
    --running_;
    if (!passed) {
      ++cancelled_;
      return Error{"cancelled"};
    }
    std::lock_guard lock(mutex_);
    languages_.push_back(language.value_or("<detect>"));
    std::error_code ignored;
    if (!std::filesystem::exists(wavFile, ignored)) {
      return Error{"audio file missing"};
    }
    if (segments_.empty()) {
      return Error{"cannot decode audio"};
    }
    return segments_;
  }

  [[nodiscard]] const std::string &name() const { return name_; }
  std::vector<std::string> languages() {
    std::lock_guard lock(mutex_);
    return languages_;
  }

private:
  std::string name_;
  std::vector<std::string> segments_;
  Gate &recognition_;
  std::atomic<int> &running_;
  std::atomic<int> &cancelled_;
  std::mutex mutex_;
  std::vector<std::string> languages_;
};

class TestBackend final : public recognition::RecognitionBackend {
public:
  explicit TestBackend(std::vector<std::string> segments = {"hello", "world"}) : segments_(std::move(segments)) {}

  [[nodiscard]] bool available() const override { return true; }

  Result<std::shared_ptr<recognition::RecognitionModel>> createModel(std::string_view name, std::string_view device,
                                                                     std::string_view computeType,
                                                                     const std::filesystem::path &modelRoot) override {
    ++creating;
    creation.pass();
    ++created;
    {
      std::lock_guard lock(requestsMutex);
      requests.push_back(std::string(name) + "|" + std::string(device) + "|" + std::string(computeType) + "|" +
                         modelRoot.generic_string());
    }
    if (failNextCreation.exchange(false)) {
      return Error{"model files damaged"};
    }
    auto model = std::make_shared<TestModel>(std::string(name), segments_, recognition, recognizing, cancelled);
    return std::shared_ptr<recognition::RecognitionModel>(model);
  }

  Gate creation;
  Gate recognition;
  std::atomic<int> creating{0};
  std::atomic<int> created{0};
  std::atomic<int> recognizing{0};
  std::atomic<int> cancelled{0}; // recognitions stopped because the client left
  std::atomic<bool> failNextCreation{false};
  std::mutex requestsMutex;
  std::vector<std::string> requests;

private:
  std::vector<std::string> segments_;
};

} // namespace tovik::helper::testing_support
