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
#include <optional>
#include <string>

namespace tovik::helper {

inline constexpr long long kMaxTranscribeBytes = 31457280;
// Read-aloud text is far smaller than a dictation; the same ceiling keeps one request from
// making the helper hold an unbounded body in memory.
inline constexpr long long kMaxSpeakBytes = kMaxTranscribeBytes;
inline constexpr long long kMaxLanguageBytes = 256;

// How much work the service takes on at once.
struct ServiceLimits {
  // /speak bodies above this size are taken in `largeSpeakPlaces` at a time; the others
  // wait up to `largeSpeakPatience` (longer than one near the size limit takes), then are
  // answered 503. A reply of a chat site is far below the size.
  std::size_t largeSpeakBytes = std::size_t{1} << 20U;
  int largeSpeakPlaces = 1;
  std::chrono::milliseconds largeSpeakPatience{30000};
};

// Where a handler reads the request body from.
class BodySource {
public:
  BodySource() = default;
  BodySource(const BodySource &) = delete;
  BodySource &operator=(const BodySource &) = delete;
  virtual ~BodySource() = default;
  // Up to `count` bytes; fewer when the client closes first. Nothing when the client was
  // too slow or the connection failed.
  [[nodiscard]] virtual std::optional<std::string> read(std::size_t count) = 0;
};

// The helper's wire protocol: one request in, the whole answer out, or
// nothing when the connection is to be closed without an answer.
class SayvoService {
public:
  SayvoService(Playback &playback, Transcriber &transcriber, DictationSettings whisper,
               std::filesystem::path languageFile, Log &log, ServiceLimits limits = {})
      : playback_(playback), transcriber_(transcriber), whisper_(std::move(whisper)),
        languageFile_(std::move(languageFile)), log_(log), limits_(limits), largeSpeaks_(limits.largeSpeakPlaces) {}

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

  Playback &playback_;
  Transcriber &transcriber_;
  DictationSettings whisper_;
  std::filesystem::path languageFile_;
  Log &log_;
  ServiceLimits limits_;
  Admission largeSpeaks_;
  std::atomic<unsigned short> port_{0};
  ModelProvision *provision_ = nullptr;
};

// The CORS headers for a request with this Origin header (or none).
[[nodiscard]] std::string corsHeaders(const std::string *origin);

// A JSON answer: status line, Server, Date, CORS headers, Content-Type, then the body.
[[nodiscard]] std::string jsonResponse(int status, const HttpRequest &request, const std::string &body);

} // namespace tovik::helper
