#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tovik::helper {

// At most a fixed number of holders at once; the others wait a bounded time or are
// turned away. Bounds the memory of requests whose bodies are large.
class Admission {
public:
  class Ticket {
  public:
    explicit Ticket(Admission &owner) : owner_(&owner) {}
    Ticket(Ticket &&other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;
    Ticket &operator=(Ticket &&) = delete;
    ~Ticket() {
      if (owner_ != nullptr) {
        owner_->release();
      }
    }

  private:
    Admission *owner_;
  };

  explicit Admission(int places) : free_(places) {}
  Admission(const Admission &) = delete;
  Admission &operator=(const Admission &) = delete;

  // A place, waiting at most `patience` for one; nothing when none came free in time.
  [[nodiscard]] std::optional<Ticket> enter(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, patience, [this] { return free_ > 0; })) {
      return std::nullopt;
    }
    --free_;
    return std::optional<Ticket>(std::in_place, *this);
  }

private:
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

} // namespace tovik::helper
