#pragma once

#include "common/error.hpp"
#include "helper/log.hpp"
#include "helper/tts_text.hpp"
#include "platform/process.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovik::helper {

// What every utterance of this process is spoken with; fixed at start-up.
struct SpeechSettings {
  std::string voice;
  int rate = 0;
  int volume = 100;
  std::filesystem::path worker;
};

// What one utterance asks for beyond the settings of the process (the page's choices).
struct UtteranceChoices {
  // A voice name; empty: the process's voice (the tray's choice).
  std::string voice;
  // The reading speed as a factor of normal; 1 adds nothing to the worker's command line.
  double speed = 1.0;
  // The page's name for this utterance, given back with its progress; may be empty.
  std::string utteranceId;
};

struct PlaybackStatus {
  std::optional<std::string> playbackId;
  bool running = false;
  std::optional<int> exitCode;
  // The page's name for the current utterance (nothing when it gave none).
  std::optional<std::string> utteranceId;
  // Where the voice is: UTF-16 code units into the text the page sent (as trimmed), at the
  // start of the word being spoken, its length once all of it is spoken; nothing until
  // the synthesiser tells.
  std::optional<std::int64_t> offset;
};

// Read-aloud: one speech worker process per utterance, at most one at a time. A new
// utterance replaces the playing one; a stop ends it and cancels any utterance still on
// its way to starting.
class Playback {
public:
  Playback(SpeechSettings settings, Log &log) : settings_(std::move(settings)), log_(log) {}
  Playback(const Playback &) = delete;
  Playback &operator=(const Playback &) = delete;
  ~Playback();

  // The playback id of the started worker, nothing when the cleaned text is
  // empty or a stop came in while the utterance was being prepared, or an error when the
  // utterance file could not be written or the worker could not be started.
  // The text is taken over, so a long one is never held twice on its way to the worker.
  [[nodiscard]] Result<std::optional<std::string>> speak(std::string text, std::string_view language, bool matchVoice,
                                                         const UtteranceChoices &choices = {});
  [[nodiscard]] const SpeechSettings &settings() const { return settings_; }

  // Ends the playing utterance and cancels any still on its way to starting.
  void stop();
  [[nodiscard]] PlaybackStatus status();
  // Whether an utterance's worker is alive right now.
  [[nodiscard]] bool playing();

  // Stops speech once, however often it is called (every way out of the helper calls it).
  void cleanupOnExit();

  // Stops speech within about a second of the browser's exit; polls only while playing.
  // `browserRunning` is the probe (the real one in the product).
  void startBrowserWatchdog(std::function<bool()> browserRunning);

  // Called between preparing an utterance and starting its worker; tests use it to land a
  // stop in exactly that window.
  void setPreparedHook(std::function<void()> hook) { preparedHook_ = std::move(hook); }

private:
  // What maps the worker's progress back to the page's text.
  struct Progress {
    std::filesystem::path file;
    std::string pageText;
    std::string cleanedText;
    std::vector<TextEdits> edits;
    // The last line read and its answer: a poll that finds no new word does no work.
    std::size_t lastWorkerOffset = 0;
    std::int64_t lastOffset = -1;
  };

  struct Utterance {
    platform::Process process;
    std::string playbackId;
    std::filesystem::path file;
    std::string utteranceId;
    std::optional<Progress> progress;
  };

  // The page offset of the last word the worker wrote, if any.
  static std::optional<std::int64_t> readProgress(Progress &progress);

  // Ends the playing utterance without cancelling one being prepared; the caller holds
  // procLock_.
  void stopLocked();
  static void terminate(Utterance &utterance);

  SpeechSettings settings_;
  Log &log_;
  std::function<void()> preparedHook_;

  std::mutex procLock_;
  std::optional<Utterance> current_;
  std::uint64_t stopGeneration_ = 0;

  std::mutex cleanupLock_;
  bool cleanupDone_ = false;

  std::mutex watchdogMutex_;
  std::condition_variable watchdogWake_;
  bool watchdogQuit_ = false;
  std::thread watchdog_;
};

} // namespace tovik::helper
