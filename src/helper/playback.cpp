#include "helper/playback.hpp"

#include "common/paths.hpp"
#include "common/text_offsets.hpp"
#include "common/utf8.hpp"
#include "helper/speech_files.hpp"
#include "helper/tts_text.hpp"
#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"
#include "speech_worker/speech_rate.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace tovik::helper {

namespace {

constexpr auto kTerminateWait = std::chrono::milliseconds(500);
constexpr auto kKillTreeWait = std::chrono::milliseconds(1500);
constexpr auto kWatchdogPeriod = std::chrono::milliseconds(750);
// Progress is followed for texts up to this size (a long chat reply is a few tens of
// kilobytes): the page's text and the cleaned copy are kept while it is spoken, which a
// text near the request limit should not cost.
constexpr std::size_t kMaxFollowedBytes = 1U << 20U;
// The end of the progress file read at each poll: more than one whole line.
constexpr std::streamoff kProgressTail = 48;

// The cleaned text's byte at UTF-16 unit `units` of the utterance file, which is the
// cleaned text with each line break widened to CR LF.
std::size_t cleanedByteOfFileUnits(std::string_view cleaned, std::size_t units) {
  std::size_t pos = 0;
  std::size_t counted = 0;
  while (pos < cleaned.size()) {
    const std::size_t from = pos;
    const char32_t code = decodeUtf8(cleaned, pos);
    const std::size_t width = code == U'\n' ? 2 : (code > 0xFFFF && pos - from == 4 ? 2 : 1);
    if (counted + width > units) {
      return from;
    }
    counted += width;
  }
  return cleaned.size();
}

// The last whole line of the progress file as a number, if any.
std::optional<std::size_t> lastProgressLine(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) {
    return std::nullopt;
  }
  const std::streamoff from = std::max<std::streamoff>(0, size - kProgressTail);
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  // A line still being written has no line break yet: the one before it counts.
  const std::size_t end = tail.rfind('\n');
  if (end == std::string::npos || end == 0) {
    return std::nullopt;
  }
  const std::size_t start = tail.rfind('\n', end - 1);
  const std::string line =
      tail.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  if (line.empty() || line.size() > 18 || line.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(line));
}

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
  const bool follow = text.size() <= kMaxFollowedBytes;
  std::vector<TextEdits> edits;
  std::string cleaned = cleanSpeechText(text, follow ? &edits : nullptr);
  if (cleaned.empty()) {
    return std::optional<std::string>();
  }
  std::optional<Progress> progress;
  if (follow) {
    progress = Progress{{}, std::move(text), cleaned, std::move(edits)};
  }
  std::string().swap(text); // only the cleaned copy is needed from here on
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(procLock_);
    generation = stopGeneration_;
  }

  auto file = writeUtteranceFile(std::move(cleaned));
  if (!file) {
    return file.error();
  }
  if (progress) {
    // Made here, empty and exclusively, under the utterance files' name pattern (so a
    // helper that never removed it has it removed by the next); the worker appends to it.
    auto temp = platform::temporaryDirectory();
    auto made = temp ? platform::writeUniqueFile(temp.value(), speechFilePrefix(kUtteranceFilePrefix),
                                                 kUtteranceFileExtension, "")
                     : Result<std::filesystem::path>(temp.error());
    if (made) {
      progress->file = made.value();
    } else {
      log_.line("SPEAK PROGRESS UNAVAILABLE: " + made.error().message);
      progress.reset();
    }
  }
  std::vector<std::string> arguments = {"-TextFile",  pathToUtf8(file.value()),
                                        "-VoiceName", choices.voice.empty() ? settings_.voice : choices.voice,
                                        "-Language",  matchVoice ? std::string(language) : std::string(),
                                        "-Rate",      std::to_string(settings_.rate),
                                        "-Volume",    std::to_string(settings_.volume)};
  if (choices.speed != 1.0) {
    arguments.insert(arguments.end(), {"-Speed", speech::speedArgument(choices.speed)});
  }
  if (progress) {
    arguments.insert(arguments.end(), {"-ProgressFile", pathToUtf8(progress->file)});
  }
  const auto forget = [&] {
    removeQuietly(file.value());
    if (progress) {
      removeQuietly(progress->file);
    }
  };
  if (preparedHook_) {
    preparedHook_();
  }

  std::lock_guard lock(procLock_);
  if (stopGeneration_ != generation) {
    log_.line("SPEAK CANCELLED: stop requested before TTS process started");
    // Nothing will ever read it: no reply text is left behind in the temporary folder.
    forget();
    return std::optional<std::string>();
  }
  stopLocked();
  auto started = platform::startHiddenProcess({settings_.worker, arguments, {}});
  if (!started) {
    forget();
    return started.error().wrap("start speech worker");
  }
  const std::string playbackId = newPlaybackId(started.value().id());
  current_ = Utterance{std::move(started).value(), playbackId, file.value(), choices.utteranceId, std::move(progress)};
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
    if (utterance.progress) {
      removeQuietly(utterance.progress->file);
    }
  }
}

std::optional<std::int64_t> Playback::readProgress(Progress &progress) {
  const auto line = lastProgressLine(progress.file);
  if (!line) {
    return std::nullopt;
  }
  if (progress.lastOffset < 0 || *line != progress.lastWorkerOffset) {
    const std::size_t cleanedByte = cleanedByteOfFileUnits(progress.cleanedText, *line);
    const std::size_t pageByte = originalByteOf(progress.edits, cleanedByte);
    progress.lastOffset = static_cast<std::int64_t>(TextOffsets(progress.pageText).utf16OfByte(pageByte));
    progress.lastWorkerOffset = *line;
  }
  return progress.lastOffset;
}

PlaybackStatus Playback::status() {
  std::lock_guard lock(procLock_);
  PlaybackStatus status;
  if (!current_) {
    return status;
  }
  status.playbackId = current_->playbackId;
  if (!current_->utteranceId.empty()) {
    status.utteranceId = current_->utteranceId;
  }
  if (current_->progress) {
    status.offset = readProgress(*current_->progress);
  }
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
