#pragma once

#include "helper/log.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovik::helper {

// Where the speech model for the stored language stands, as /health reports it.
struct ModelState {
  enum class Phase { checking, ready, downloading, failed };
  Phase phase = Phase::checking;
  std::string name; // "base" or "base.en"
  // Bytes of model.bin, nearly all of the model, so far and in all (0: not yet known).
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::string reason; // why the last attempt failed
};

[[nodiscard]] std::string_view phaseName(ModelState::Phase phase);
// 0 to 100 from the bytes, or nothing while the size is unknown.
[[nodiscard]] std::optional<int> downloadPercent(const ModelState &state);

// The wait before each retry of a failed download: the last entry repeats for ever.
inline const std::vector<std::chrono::seconds> kModelRetryWaits = {
    std::chrono::seconds(5),  std::chrono::seconds(15),  std::chrono::seconds(30),
    std::chrono::seconds(60), std::chrono::seconds(120), std::chrono::seconds(300)};

struct ModelProvisionSettings {
  std::filesystem::path modelRoot; // whisper-models
  std::filesystem::path languageFile;
  std::string endpoint; // the hub
  std::vector<std::chrono::seconds> retryWaits = kModelRetryWaits;
  // How often the language file is read again (the tray writes it directly).
  std::chrono::milliseconds languagePoll{2000};
  // Called on the provision's own thread each time the stored language's model is ready on
  // disk (at start, after a download, after a language change).
  std::function<void(const std::string &name)> onReady;
};

// Keeps the model for the stored language ready in the background: on a thread of its
// own it downloads a missing model (resuming a kept partial file), retries a failed
// download after growing waits, and follows language changes. Requests never wait for it.
class ModelProvision {
public:
  ModelProvision(ModelProvisionSettings settings, Log &log);
  ModelProvision(const ModelProvision &) = delete;
  ModelProvision &operator=(const ModelProvision &) = delete;
  // Waits for a download in progress to end its current exchange.
  ~ModelProvision();

  void start();
  // The language file changed: look again now instead of at the next poll (a failed
  // download waiting for its retry tries again at once).
  void languageChanged();

  [[nodiscard]] ModelState state() const;
  // Whether this model is ready on disk (the one in use may be either model).
  [[nodiscard]] bool ready(std::string_view name) const;

private:
  void run();
  // Sleeps until `until`, a language change, a call of languageChanged or the end; true
  // unless `until` passed with nothing else happening.
  bool waitUntil(std::chrono::steady_clock::time_point until, const std::string &name);
  [[nodiscard]] std::string wantedModel() const;
  void publish(const ModelState &state);

  ModelProvisionSettings settings_;
  Log &log_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool changed_ = false;
  ModelState state_;
  std::thread thread_;
};

} // namespace tovik::helper
