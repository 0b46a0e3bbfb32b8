#pragma once

#include "common/error.hpp"
#include "speech_worker/speech_engine.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::tray {

// Lists the system voices on a thread of its own whenever asked, so that a speech service
// slow to answer, or one that never answers, holds back the voice menu alone and never the
// helper's status, which the asking thread goes on refreshing. Requests made while a listing
// runs fold into one more listing after it.
class VoiceListing {
public:
  using Lister = std::function<Result<std::vector<speech::VoiceInfo>>()>;
  // Hears each listing's result, on the listing's thread.
  using Sink = std::function<void(Result<std::vector<speech::VoiceInfo>>)>;

  VoiceListing(Lister lister, Sink sink);
  VoiceListing(const VoiceListing &) = delete;
  VoiceListing &operator=(const VoiceListing &) = delete;
  // Waits for a listing under way to end; one only asked for is dropped.
  ~VoiceListing();

  // Never waits for a listing.
  void request();

private:
  void loop();

  Lister lister_;
  Sink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stop_ = false;
  std::thread thread_;
};

} // namespace tovik::tray
