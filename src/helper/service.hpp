#pragma once

#include "helper/http.hpp"
#include "helper/log.hpp"
#include "helper/playback.hpp"
#include "helper/transcription.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace tovik::helper {

inline constexpr long long MAX_TRANSCRIBE_BYTES = 31457280;
// Read-aloud text is far smaller than a dictation; the same ceiling keeps one request from
// making the helper hold an unbounded body in memory.
inline constexpr long long MAX_SPEAK_BYTES = MAX_TRANSCRIBE_BYTES;
inline constexpr long long MAX_LANGUAGE_BYTES = 256;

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

// The helper's wire protocol (SayvoHandler): one request in, the whole answer out, or
// nothing when the connection is to be closed without an answer.
class SayvoService {
public:
  SayvoService(Playback &playback, Transcriber &transcriber, WhisperConfig whisper,
               std::filesystem::path languageFile, Log &log)
      : playback_(playback), transcriber_(transcriber), whisper_(std::move(whisper)),
        languageFile_(std::move(languageFile)), log_(log) {}

  // The port the Host header must name; known once the listener is bound.
  void setPort(unsigned short port) { port_ = port; }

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
  WhisperConfig whisper_;
  std::filesystem::path languageFile_;
  Log &log_;
  std::atomic<unsigned short> port_{0};
};

// The CORS headers for a request with this Origin header (or none).
[[nodiscard]] std::string corsHeaders(const std::string *origin);

// A JSON answer: status line, Server, Date, CORS headers, Content-Type, then the body.
[[nodiscard]] std::string jsonResponse(int status, const HttpRequest &request, const std::string &body);

} // namespace tovik::helper
