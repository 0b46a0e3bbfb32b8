#include "tray/voice_listing.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tovik::tray {
namespace {

// A speech service that answers only when the test lets it.
class HeldService {
public:
  Result<std::vector<speech::VoiceInfo>> list() {
    std::unique_lock lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return std::vector<speech::VoiceInfo>{{"Voice " + std::to_string(asked_), {"en"}, true}};
  }
  void waitUntilAsked(int times) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_ >= times; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int asked_ = 0;
  bool released_ = false;
};

TEST(VoiceListing, AskingNeverWaitsForAServiceThatDoesNotAnswer) {
  HeldService service;
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<std::string> results;
  {
    VoiceListing listing([&] { return service.list(); },
                         [&](Result<std::vector<speech::VoiceInfo>> voices) {
                           std::lock_guard lock(mutex);
                           results.push_back(voices ? voices.value().front().name : voices.error().message);
                           heard.notify_all();
                         });
    listing.request();
    service.waitUntilAsked(1);
    // The service holds the first listing: these return all the same (the test would hang
    // here otherwise) and fold into one more listing.
    listing.request();
    listing.request();
    listing.request();
    service.release();
    std::unique_lock lock(mutex);
    heard.wait(lock, [&] { return results.size() == 2; });
  }
  EXPECT_EQ(results, (std::vector<std::string>{"Voice 1", "Voice 2"}));
}

} // namespace
} // namespace tovik::tray
