#include "helper/model_provision.hpp"

#include "common/languages.hpp"
#include "common/paths.hpp"
#include "recognition/model_import.hpp"
#include "recognition/model_store.hpp"
#include "settings/language_file.hpp"

#include <algorithm>
#include <filesystem>

namespace tovik::helper {

namespace fs = std::filesystem;

std::string_view phaseName(ModelState::Phase phase) {
  switch (phase) {
  case ModelState::Phase::ready:
    return "ready";
  case ModelState::Phase::downloading:
    return "downloading";
  case ModelState::Phase::failed:
    return "failed";
  case ModelState::Phase::checking:
    break;
  }
  return "checking";
}

std::optional<int> downloadPercent(const ModelState &state) {
  if (state.total == 0) {
    return std::nullopt;
  }
  return static_cast<int>(std::min<std::uint64_t>(100, state.received * 100 / state.total));
}

ModelProvision::ModelProvision(ModelProvisionSettings settings, Log &log) : settings_(std::move(settings)), log_(log) {
  state_.name = wantedModel();
}

ModelProvision::~ModelProvision() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void ModelProvision::start() {
  thread_ = std::thread([this] { run(); });
}

void ModelProvision::languageChanged() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
  }
  wake_.notify_all();
}

ModelState ModelProvision::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool ModelProvision::ready(std::string_view name) const {
  return recognition::readySnapshot(settings_.modelRoot, name).has_value();
}

std::string ModelProvision::wantedModel() const {
  return std::string(speechModelFor(readLanguageSelection(settings_.languageFile)));
}

void ModelProvision::publish(const ModelState &state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

bool ModelProvision::waitUntil(std::chrono::steady_clock::time_point until, const std::string &name) {
  for (;;) {
    const auto next = std::min(until, std::chrono::steady_clock::now() + settings_.languagePoll);
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, next, [this] { return stopping_ || changed_; });
      if (stopping_) {
        return true;
      }
      if (changed_) {
        changed_ = false;
        return true; // asked to look again now: a waiting retry goes at once
      }
    }
    if (wantedModel() != name) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
  }
}

void ModelProvision::run() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
    }
    const std::string name = wantedModel();
    ModelState state;
    state.name = name;
    if (ready(name)) {
      state.phase = ModelState::Phase::ready;
      publish(state);
      if (settings_.onReady) {
        settings_.onReady(name);
      }
      waitUntil(Clock::time_point::max(), name);
      continue;
    }
    // A model dropped into the offline folder comes first: a managed machine may have no hub.
    std::string offlineFault;
    if (std::error_code ec; fs::exists(recognition::offlineModelFolder(settings_.modelRoot, name), ec)) {
      auto imported = recognition::importOfflineModel(settings_.modelRoot, name);
      if (imported) {
        log_.stamped("Speech model " + name + " taken from " + pathToUtf8(imported.value()));
        continue;
      }
      offlineFault = imported.error().message;
      log_.stamped("Speech model " + name + " not taken from its offline folder: " + offlineFault);
    }
    std::size_t attempt = 0;
    bool moved = false;
    while (!moved) {
      state.phase = ModelState::Phase::downloading;
      state.reason.clear();
      publish(state);
      log_.stamped("Downloading speech model " + name + " from " + recognition::hubOrigin(settings_.endpoint));
      auto done = recognition::downloadModel(
          settings_.modelRoot, name, settings_.endpoint,
          [&](std::string_view file, std::uint64_t received, std::uint64_t total) {
            if (file == "model.bin") {
              std::lock_guard lock(mutex_);
              state_.received = state.received = received;
              state_.total = state.total = total;
            }
          },
          true);
      if (done && ready(name)) {
        log_.stamped("Speech model " + name + " is ready");
        break;
      }
      state.phase = ModelState::Phase::failed;
      state.reason = done ? "the downloaded model is not ready" : done.error().message;
      if (!offlineFault.empty()) {
        state.reason = offlineFault + "; " + state.reason;
      }
      publish(state);
      const auto wait = settings_.retryWaits.empty()
                            ? std::chrono::seconds(300)
                            : settings_.retryWaits[std::min(attempt, settings_.retryWaits.size() - 1)];
      ++attempt;
      log_.stamped("Speech model download failed: " + state.reason + "; next try in " + std::to_string(wait.count()) +
                   " s");
      moved = waitUntil(Clock::now() + wait, name);
    }
  }
}

} // namespace tovik::helper
