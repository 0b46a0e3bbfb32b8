#include "speech_worker/posix/speechd_engine.hpp"

#include "common/text.hpp"
#include "speech_worker/speech_rate.hpp"

#include <libspeechd.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace tovik::speech {

namespace {

// The client library's entry points, looked up once in the installed libspeechd.
struct Library {
  decltype(&spd_open2) open2 = nullptr;
  decltype(&spd_close) close = nullptr;
  decltype(&spd_say) say = nullptr;
  decltype(&spd_cancel) cancel = nullptr;
  decltype(&spd_set_notification_on) notificationOn = nullptr;
  decltype(&spd_set_data_mode) dataMode = nullptr;
  decltype(&spd_list_modules) listModules = nullptr;
  decltype(&free_spd_modules) freeModules = nullptr;
  decltype(&spd_list_synthesis_voices) listVoices = nullptr;
  decltype(&free_spd_voices) freeVoices = nullptr;
  decltype(&spd_set_synthesis_voice) setVoice = nullptr;
  decltype(&spd_set_voice_rate) setRate = nullptr;
  decltype(&spd_set_volume) setVolume = nullptr;
};

template <typename Function> bool bind(void *handle, const char *name, Function &slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

Result<const Library *> loadLibrary() {
  static const Result<const Library *> kLoaded = []() -> Result<const Library *> {
    // Left loaded to the process's end: its reader thread may outlive a connection's close.
    void *handle = ::dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      return Error{"load libspeechd.so.2: not installed"};
    }
    static Library library;
    const bool complete =
        bind(handle, "spd_open2", library.open2) && bind(handle, "spd_close", library.close) &&
        bind(handle, "spd_say", library.say) && bind(handle, "spd_cancel", library.cancel) &&
        bind(handle, "spd_set_notification_on", library.notificationOn) &&
        bind(handle, "spd_set_data_mode", library.dataMode) && bind(handle, "spd_list_modules", library.listModules) &&
        bind(handle, "free_spd_modules", library.freeModules) &&
        bind(handle, "spd_list_synthesis_voices", library.listVoices) &&
        bind(handle, "free_spd_voices", library.freeVoices) &&
        bind(handle, "spd_set_synthesis_voice", library.setVoice) &&
        bind(handle, "spd_set_voice_rate", library.setRate) && bind(handle, "spd_set_volume", library.setVolume);
    if (!complete) {
      return Error{"load libspeechd.so.2: a function is missing"};
    }
    return &library;
  }();
  return kLoaded;
}

// What the library's reader thread and the signal handler tell speak(), one record per
// write: a pipe keeps records whole up to PIPE_BUF bytes, and write() is safe in a handler.
enum class EventKind : std::uint8_t { begin, end, cancel, mark, signal };
struct EventRecord {
  EventKind kind;
  std::size_t messageId;
  std::size_t value; // mark: the word's byte offset; signal: the signal's number
};

std::atomic<int> eventPipe{-1};

void post(const EventRecord &record) {
  const int fd = eventPipe.load();
  if (fd >= 0) {
    const int savedErrno = errno;
    (void)!::write(fd, &record, sizeof record);
    errno = savedErrno;
  }
}

// The library's reader thread runs these; closing the connection cancels that thread, which
// must not happen inside write() here (the pipe's record would be cut, and a thread cancelled
// mid-function leaves its frame behind for the sanitizers' bookkeeping).
void postFromLibrary(const EventRecord &record) {
  int previous = 0;
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
  post(record);
  ::pthread_setcancelstate(previous, nullptr);
}

void onBegin(std::size_t message, std::size_t /*client*/, SPDNotificationType /*state*/) {
  postFromLibrary({EventKind::begin, message, 0});
}
void onEnd(std::size_t message, std::size_t /*client*/, SPDNotificationType /*state*/) {
  postFromLibrary({EventKind::end, message, 0});
}
void onCancel(std::size_t message, std::size_t /*client*/, SPDNotificationType /*state*/) {
  postFromLibrary({EventKind::cancel, message, 0});
}
void onMark(std::size_t message, std::size_t /*client*/, SPDNotificationType /*state*/, char *name) {
  std::size_t offset = 0;
  const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
  if (std::from_chars(text.data(), text.data() + text.size(), offset).ec == std::errc()) {
    postFromLibrary({EventKind::mark, message, offset});
  }
}
void onSignal(int number) {
  post({EventKind::signal, 0, static_cast<std::size_t>(number)});
}

constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The stop signals reach the event pipe while it lives; their old handling comes back after.
class SignalsToPipe {
public:
  SignalsToPipe() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      ::sigaction(kStopSignals[i], &action, &saved_[i]);
    }
  }
  SignalsToPipe(const SignalsToPipe &) = delete;
  SignalsToPipe &operator=(const SignalsToPipe &) = delete;
  ~SignalsToPipe() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      ::sigaction(kStopSignals[i], &saved_[i], nullptr);
    }
  }

private:
  std::array<struct sigaction, kStopSignals.size()> saved_{};
};

class EventPipe {
public:
  EventPipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC) == 0) {
      eventPipe.store(fds_[1]);
    }
  }
  EventPipe(const EventPipe &) = delete;
  EventPipe &operator=(const EventPipe &) = delete;
  ~EventPipe() {
    eventPipe.store(-1);
    for (int fd : fds_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  [[nodiscard]] bool ok() const { return fds_[0] >= 0; }
  [[nodiscard]] int readEnd() const { return fds_[0]; }

private:
  std::array<int, 2> fds_{-1, -1};
};

std::string languageCode(const char *language) {
  const std::string text = asciiLower(language != nullptr ? language : "");
  return text.substr(0, text.find_first_of("-_"));
}

class SpeechDispatcherEngine final : public SpeechEngine {
public:
  SpeechDispatcherEngine(const Library &library, SPDConnection *connection)
      : library_(library), connection_(connection) {}
  SpeechDispatcherEngine(const SpeechDispatcherEngine &) = delete;
  SpeechDispatcherEngine &operator=(const SpeechDispatcherEngine &) = delete;
  ~SpeechDispatcherEngine() override { library_.close(connection_); }

  std::vector<VoiceInfo> voices() override {
    std::vector<VoiceInfo> out;
    SPDVoice **list = library_.listVoices(connection_);
    for (SPDVoice **voice = list; voice != nullptr && *voice != nullptr; ++voice) {
      if ((*voice)->name != nullptr) {
        out.push_back({(*voice)->name, {languageCode((*voice)->language)}, true});
      }
    }
    if (list != nullptr) {
      library_.freeVoices(list);
    }
    return out;
  }

  Status selectVoice(const std::string &name) override {
    // The daemon accepts any name and falls back on its own; only a listed voice is taken.
    bool listed = false;
    for (const auto &voice : voices()) {
      listed = listed || voice.name == name;
    }
    if (!listed) {
      return Error{"select voice " + name + ": speech-dispatcher has no such voice"};
    }
    if (library_.setVoice(connection_, name.c_str()) != 0) {
      return Error{"select voice " + name + ": speech-dispatcher refused it"};
    }
    current_ = name;
    return {};
  }

  std::string currentVoice() override { return current_; }

  bool setRate(int rate, double speed) override {
    if (rate < -10 || rate > 10) {
      return false;
    }
    return library_.setRate(connection_, speechDispatcherRate(rate, speed)) == 0;
  }

  bool setVolume(int volume) override {
    if (volume < 0 || volume > 100) {
      return false;
    }
    // The daemon's -100..100 has its full volume at 100, as the system voices' 100 is.
    return library_.setVolume(connection_, volume * 2 - 100) == 0;
  }

  Status speak(std::string_view text) override {
    const EventPipe events;
    if (!events.ok()) {
      return Error{"speak: cannot make a pipe"};
    }
    const SignalsToPipe signals;
    const std::string markup = speechMarkup(text);
    const int message = library_.say(connection_, SPD_TEXT, markup.c_str());
    if (message < 0) {
      return Error{"speak: speech-dispatcher refused the text"};
    }
    int stopSignal = 0;
    for (;;) {
      std::array<pollfd, 2> watched = {{{events.readEnd(), POLLIN, 0}, {connection_->socket, POLLRDHUP, 0}}};
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return Error{"speak: poll failed"};
      }
      if ((watched[0].revents & POLLIN) != 0) {
        EventRecord record{};
        if (::read(events.readEnd(), &record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
          continue;
        }
        if (record.kind == EventKind::signal) {
          if (stopSignal == 0) {
            stopSignal = static_cast<int>(record.value);
            (void)library_.cancel(connection_);
          }
        } else if (record.messageId == static_cast<std::size_t>(message)) {
          if (record.kind == EventKind::end || record.kind == EventKind::cancel) {
            break;
          }
          if (record.kind == EventKind::mark) {
            reportProgress(record.value);
          }
        }
        continue;
      }
      // The daemon hung up; on that the library's reader thread may close the socket itself.
      if ((watched[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        if (stopSignal != 0) {
          break;
        }
        return Error{"speak: speech-dispatcher closed the connection"};
      }
    }
    if (stopSignal != 0) {
      // Ended as the espeak-ng path ends: by the signal that stopped it.
      std::signal(stopSignal, SIG_DFL);
      std::raise(stopSignal);
    }
    return {};
  }

private:
  const Library &library_;
  SPDConnection *connection_;
  std::string current_;
};

} // namespace

std::string speechMarkup(std::string_view text) {
  std::string out = "<speak>";
  out.reserve(text.size() * 2 + 16);
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool space = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte < 0x20 || byte == 0x7F;
    if (!space && !inWord) {
      out += "<mark name=\"" + std::to_string(i) + "\"/>";
    }
    inWord = !space;
    switch (byte) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += (space && byte != '\n') ? ' ' : static_cast<char>(byte);
      break;
    }
  }
  out += "</speak>";
  return out;
}

Result<std::unique_ptr<SpeechEngine>> createSpeechDispatcherEngine() {
  auto library = loadLibrary();
  if (!library) {
    return library.error();
  }
  const Library &lib = *library.value();
  // The session's daemon is started as other programs start it, when none runs; a chosen
  // address names the one daemon to use.
  const char *address = std::getenv("SPEECHD_ADDRESS");
  const int autospawn = address == nullptr || address[0] == '\0' ? 1 : 0;
  char *failure = nullptr;
  SPDConnection *connection =
      lib.open2("tovik-ai-sayvo", "speech", nullptr, SPD_MODE_THREADED, nullptr, autospawn, &failure);
  if (connection == nullptr) {
    std::string reason = failure != nullptr ? failure : "no answer";
    std::free(failure);
    const auto line = reason.find('\n');
    return Error{"connect to speech-dispatcher: " + reason.substr(0, line)};
  }
  std::free(failure);
  auto engine = std::make_unique<SpeechDispatcherEngine>(lib, connection);

  bool hasModule = false;
  char **modules = lib.listModules(connection);
  for (char **module = modules; module != nullptr && *module != nullptr; ++module) {
    hasModule = hasModule || std::string_view(*module) != "dummy";
  }
  if (modules != nullptr) {
    lib.freeModules(modules);
  }
  if (!hasModule) {
    return Error{"speech-dispatcher has no output module"};
  }
  connection->callback_begin = onBegin;
  connection->callback_end = onEnd;
  connection->callback_cancel = onCancel;
  connection->callback_im = onMark;
  for (SPDNotification kind : {SPD_BEGIN, SPD_END, SPD_CANCEL, SPD_INDEX_MARKS}) {
    if (lib.notificationOn(connection, kind) != 0) {
      return Error{"speech-dispatcher: cannot ask for the end of speech"};
    }
  }
  if (lib.dataMode(connection, SPD_DATA_SSML) != 0) {
    return Error{"speech-dispatcher: cannot send marked text"};
  }
  return std::unique_ptr<SpeechEngine>(std::move(engine));
}

} // namespace tovik::speech
