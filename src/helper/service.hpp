#pragma once

#include "helper/admission.hpp"
#include "helper/http.hpp"
#include "helper/log.hpp"
#include "helper/model_provision.hpp"
#include "helper/playback.hpp"
#include "helper/transcription.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovik::helper {

inline constexpr long long kMaxTranscribeBytes = 31457280;
// Read-aloud text is far smaller than a dictation; the same ceiling keeps one request from
// making the helper hold an unbounded body in memory.
inline constexpr long long kMaxSpeakBytes = kMaxTranscribeBytes;
inline constexpr long long kMaxLanguageBytes = 256;

// How much work the service takes on at once, so that memory, disk and the one engine
// thread stay a small multiple of one request whatever local programs send.
struct ServiceLimits {
  // /speak bodies above this size are taken in `largeSpeakPlaces` at a time; the others
  // wait up to `largeSpeakPatience` (and never longer than the connection's idle limit),
  // then are answered 503. A reply of a chat site is far below the size.
  std::size_t largeSpeakBytes = std::size_t{1} << 20U;
  int largeSpeakPlaces = 1;
  std::chrono::milliseconds largeSpeakPatience{10000};
  // /speak bodies of any size read, parsed and cleaned at once (a long text costs a few
  // times its size and seconds of a core); the others wait up to `speakPatience`.
  int speakPlaces = 2;
  std::chrono::milliseconds speakPatience{10000};
  // Dictations in the helper at once, from the first byte of the upload to the answer:
  // one on the engine thread and two more uploading or waiting for it, so at most three
  // dictation files (90 MiB) exist. A further one is answered 503 at once.
  int dictationPlaces = 3;
};

// Each piece of a body as it arrives; false when the rest is not wanted.
using BodySink = std::function<bool(std::string_view)>;

// Where a handler reads the request body from.
class BodySource {
public:
  BodySource() = default;
  BodySource(const BodySource &) = delete;
  BodySource &operator=(const BodySource &) = delete;
  virtual ~BodySource() = default;
  // Hands the next pieces of a body of `count` bytes to `sink` until all arrived, the
  // client closed, or the sink wanted no more. False when the client was too slow (idle,
  // below the minimum rate, over the total time) or the connection failed.
  [[nodiscard]] virtual bool stream(std::size_t count, const BodySink &sink) = 0;
  // How long the client may leave the connection silent: no request waits longer for a
  // place than this.
  [[nodiscard]] virtual std::chrono::milliseconds idleLimit() const = 0;
  // Up to `count` bytes; fewer when the client closes first. Nothing when the client was
  // too slow or the connection failed.
  [[nodiscard]] std::optional<std::string> read(std::size_t count);
  // True once the client has closed its side or the connection failed, while its answer is
  // being worked out: the work may stop, nobody will read the answer. Asked from any one
  // thread at a time, while nothing else uses the connection.
  [[nodiscard]] virtual bool clientLeft() { return false; }
};

// The helper's wire protocol: one request in, the whole answer out, or
// nothing when the connection is to be closed without an answer.
class SayvoService {
public:
  SayvoService(Playback &playback, Transcriber &transcriber, DictationSettings whisper,
               std::filesystem::path languageFile, Log &log, ServiceLimits limits = {})
      : playback_(playback), transcriber_(transcriber), whisper_(std::move(whisper)),
        languageFile_(std::move(languageFile)), log_(log), limits_(limits), largeSpeaks_(limits.largeSpeakPlaces),
        speaks_(limits.speakPlaces), dictations_(limits.dictationPlaces) {}

  // The port the Host header must name; known once the listener is bound.
  void setPort(unsigned short port) { port_ = port; }
  // The background model download: /health reports it, /transcribe waits for its model
  // and a language change tells it. Without one, models are loaded on first use.
  void setModelProvision(ModelProvision *provision) { provision_ = provision; }

  [[nodiscard]] std::optional<std::string> respond(const HttpRequest &request, BodySource &body);

private:
  struct Reply;
  [[nodiscard]] std::optional<std::string> get(const HttpRequest &request);
  [[nodiscard]] std::optional<std::string> post(const HttpRequest &request, BodySource &body);
  [[nodiscard]] std::optional<std::string> postLanguage(const HttpRequest &request, BodySource &body);
  [[nodiscard]] std::optional<std::string> speak(const HttpRequest &request, BodySource &body);
  [[nodiscard]] std::optional<std::string> transcribe(const HttpRequest &request, BodySource &body);
  [[nodiscard]] std::optional<std::string> voices(const HttpRequest &request);

  Playback &playback_;
  Transcriber &transcriber_;
  DictationSettings whisper_;
  std::filesystem::path languageFile_;
  Log &log_;
  ServiceLimits limits_;
  Admission largeSpeaks_;
  Admission speaks_;
  Admission dictations_;
  std::atomic<unsigned short> port_{0};
  ModelProvision *provision_ = nullptr;
};

// The CORS headers for a request with this Origin header (or none).
[[nodiscard]] std::string corsHeaders(const std::string *origin);

// A JSON answer: status line, Server, Date, CORS headers, Content-Type, then the body.
[[nodiscard]] std::string jsonResponse(int status, const HttpRequest &request, const std::string &body);

} // namespace tovik::helper
