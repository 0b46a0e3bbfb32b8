#include "helper/playback.hpp"

#include "common/paths.hpp"
#include "helper/speech_files.hpp"
#include "helper/tts_text.hpp"
#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"
#include "speech_worker/speech_rate.hpp"

#include <algorithm>
#include <chrono>

namespace tovik::helper {

namespace {

constexpr auto kTerminateWait = std::chrono::milliseconds(500);
constexpr auto kKillTreeWait = std::chrono::milliseconds(1500);
constexpr auto kWatchdogPeriod = std::chrono::milliseconds(750);

// The utterance file: created exclusively under an unguessable name, the text as UTF-8
// with CR LF line breaks. The worker deletes it when it has spoken it. The breaks are
// widened in the text's own buffer: a long reply is not copied again here.
Result<std::filesystem::path> writeUtteranceFile(std::string text) {
  auto temp = platform::temporaryDirectory();
  if (!temp) {
    return temp.error().wrap("write utterance file");
  }
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (breaks > 0) {
    std::size_t from = text.size();
    text.resize(text.size() + breaks);
    for (std::size_t to = text.size(); from > 0;) {
      const char c = text[--from];
      text[--to] = c;
      if (c == '\n') {
        text[--to] = '\r';
      }
    }
  }
  auto file =
      platform::writeUniqueFile(temp.value(), speechFilePrefix(kUtteranceFilePrefix), kUtteranceFileExtension, text);
  if (!file) {
    return file.error().wrap("write utterance file");
  }
  return file;
}

std::string newPlaybackId(std::int64_t pid) {
  const auto ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return std::to_string(pid) + "-" + std::to_string(ticks.count());
}

void removeQuietly(const std::filesystem::path &file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

} // namespace

Playback::~Playback() {
  {
    std::lock_guard lock(watchdogMutex_);
    watchdogQuit_ = true;
  }
  watchdogWake_.notify_all();
  if (watchdog_.joinable()) {
    watchdog_.join();
  }
}

Result<std::optional<std::string>> Playback::speak(std::string text, std::string_view language, bool matchVoice,
                                                   const UtteranceChoices &choices) {
  std::string cleaned = cleanSpeechText(text);
  std::string().swap(text); // only the cleaned copy is needed from here on
  if (cleaned.empty()) {
    return std::optional<std::string>();
  }
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(procLock_);
    generation = stopGeneration_;
  }

  auto file = writeUtteranceFile(std::move(cleaned));
  if (!file) {
    return file.error();
  }
  std::vector<std::string> arguments = {"-TextFile",  pathToUtf8(file.value()),
                                        "-VoiceName", choices.voice.empty() ? settings_.voice : choices.voice,
                                        "-Language",  matchVoice ? std::string(language) : std::string(),
                                        "-Rate",      std::to_string(settings_.rate),
                                        "-Volume",    std::to_string(settings_.volume)};
  if (choices.speed != 1.0) {
    arguments.insert(arguments.end(), {"-Speed", speech::speedArgument(choices.speed)});
  }
  if (preparedHook_) {
    preparedHook_();
  }

  std::lock_guard lock(procLock_);
  if (stopGeneration_ != generation) {
    log_.line("SPEAK CANCELLED: stop requested before TTS process started");
    // Nothing will ever read it: no reply text is left behind in the temporary folder.
    removeQuietly(file.value());
    return std::optional<std::string>();
  }
  stopLocked();
  auto started = platform::startHiddenProcess({settings_.worker, arguments, {}});
  if (!started) {
    removeQuietly(file.value());
    return started.error().wrap("start speech worker");
  }
  const std::string playbackId = newPlaybackId(started.value().id());
  current_ = Utterance{std::move(started).value(), playbackId, file.value()};
  return std::optional<std::string>(playbackId);
}

void Playback::stop() {
  std::lock_guard lock(procLock_);
  ++stopGeneration_;
  stopLocked();
}

void Playback::stopLocked() {
  if (!current_) {
    return;
  }
  Utterance taken = std::move(*current_);
  current_.reset();
  terminate(taken);
}

void Playback::terminate(Utterance &utterance) {
  platform::Process &process = utterance.process;
  if (process.valid() && process.running()) {
    const bool ended = process.terminate().ok() && process.waitFor(kTerminateWait).has_value();
    if (!ended) {
      (void)process.killTree();
      (void)process.waitFor(kKillTreeWait);
    }
  }
  // A worker ended early never deleted its utterance file; the reply text must not stay behind.
  if (!process.valid() || !process.running()) {
    removeQuietly(utterance.file);
  }
}

PlaybackStatus Playback::status() {
  std::lock_guard lock(procLock_);
  PlaybackStatus status;
  if (!current_) {
    return status;
  }
  status.playbackId = current_->playbackId;
  status.running = current_->process.running();
  if (!status.running) {
    status.exitCode = current_->process.waitFor(std::chrono::milliseconds(0));
  }
  return status;
}

bool Playback::playing() {
  std::lock_guard lock(procLock_);
  return current_ && current_->process.running();
}

void Playback::cleanupOnExit() {
  {
    std::lock_guard lock(cleanupLock_);
    if (cleanupDone_) {
      return;
    }
    cleanupDone_ = true;
  }
  stop();
}

void Playback::startBrowserWatchdog(std::function<bool()> browserRunning) {
  watchdog_ = std::thread([this, probe = std::move(browserRunning)] {
    std::unique_lock lock(watchdogMutex_);
    while (!watchdogQuit_) {
      watchdogWake_.wait_for(lock, kWatchdogPeriod);
      if (watchdogQuit_) {
        return;
      }
      lock.unlock();
      if (playing() && !probe()) {
        log_.line("CHROME EXIT DETECTED: stopping read-aloud");
        stop();
      }
      lock.lock();
    }
  });
}

} // namespace tovik::helper
