#include "tray/voice_listing.hpp"

namespace tovik::tray {

VoiceListing::VoiceListing(Lister lister, Sink sink)
    : lister_(std::move(lister)), sink_(std::move(sink)), thread_([this] { loop(); }) {}

VoiceListing::~VoiceListing() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void VoiceListing::request() {
  {
    std::lock_guard lock(mutex_);
    wanted_ = true;
  }
  wake_.notify_all();
}

void VoiceListing::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || wanted_; });
    if (stop_) {
      return;
    }
    wanted_ = false;
    lock.unlock();
    sink_(lister_());
    lock.lock();
  }
}

} // namespace tovik::tray
