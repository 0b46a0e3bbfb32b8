#include "helper/service.hpp"

#include "common/languages.hpp"
#include "common/paths.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "helper/json_writer.hpp"
#include "helper/origins.hpp"
#include "helper/speech_files.hpp"
#include "helper/tts_text.hpp"
#include "helper/voices.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/memory.hpp"
#include "platform/new_file.hpp"
#include "recognition/audio_bounds.hpp"
#include "recognition/wav_reader.hpp"
#include "settings/language_file.hpp"
#include "speech_worker/speech_rate.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

namespace tovik::helper {

namespace {

using Clock = std::chrono::system_clock;

// A voice name is a short label ("Microsoft Zira Desktop", "German (Germany)").
constexpr std::size_t kMaxVoiceNameBytes = 256;
constexpr std::size_t kMaxUtteranceIdBytes = 64;
// Listing the voices starts the synthesiser once; a healthy system answers well within it.
constexpr auto kVoiceListPatience = std::chrono::seconds(10);

std::string failure(std::string_view message) {
  return JsonObject().add("ok", false).add("error", message).str();
}

// The model's state as /health and a refused dictation show it.
std::string modelStateJson(const ModelState &state) {
  JsonObject out;
  out.add("state", phaseName(state.phase)).add("name", state.name);
  if (state.phase == ModelState::Phase::downloading || state.phase == ModelState::Phase::failed) {
    out.add("received", static_cast<std::int64_t>(state.received)).add("total", static_cast<std::int64_t>(state.total));
    if (const auto percent = downloadPercent(state)) {
      out.add("percent", *percent);
    }
  }
  if (state.phase == ModelState::Phase::failed) {
    out.add("reason", state.reason);
  }
  return out.str();
}

std::string modelNotReadyMessage(const ModelState &state) {
  const auto percent = downloadPercent(state);
  if (state.phase == ModelState::Phase::downloading && percent) {
    return "The speech model is still downloading (" + std::to_string(*percent) +
           " %). Dictation works once it is ready.";
  }
  if (state.phase == ModelState::Phase::failed) {
    return "The speech model is not downloaded yet: " + state.reason + ". Tovik keeps trying.";
  }
  return "The speech model is still downloading. Dictation works once it is ready.";
}

bool isGuardedPost(std::string_view path) {
  return path == "/stop" || path == "/speak" || path == "/transcribe";
}

// The value as a condition, the way a dynamic language reads it: null, false, zero and
// empty strings, arrays and objects are false.
bool truthy(const nlohmann::json &value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null:
    return false;
  case nlohmann::json::value_t::boolean:
    return value.get<bool>();
  case nlohmann::json::value_t::number_integer:
  case nlohmann::json::value_t::number_unsigned:
  case nlohmann::json::value_t::number_float:
    return value.get<double>() != 0.0;
  case nlohmann::json::value_t::string:
    return !value.get_ref<const std::string &>().empty();
  case nlohmann::json::value_t::array:
  case nlohmann::json::value_t::object:
    return !value.empty();
  default:
    return true;
  }
}

// The body as a JSON object; the error text says why it is not one.
Result<nlohmann::json> parseJsonObject(const std::string &body) {
  if (!isValidUtf8(body)) {
    return Error{"request body is not valid UTF-8"};
  }
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    return Error{body.empty() ? "empty request body" : "request body is not valid JSON"};
  }
  if (!parsed.is_object()) {
    return Error{"JSON object expected"};
  }
  return parsed;
}

// Content-Length as the size checks read it: missing is 0, unreadable is nothing.
std::optional<long long> contentLength(const HttpRequest &request) {
  const std::string *header = request.header("Content-Length");
  return header == nullptr ? std::optional<long long>(0) : parseLenientInteger(*header);
}

// The page's reading speed and voice. A value the helper cannot use is ignored, so the
// utterance is still spoken the way it would be without it.
UtteranceChoices utteranceChoices(const nlohmann::json &object) {
  UtteranceChoices choices;
  const auto rate = object.find("tovik_rate");
  if (rate != object.end() && rate->is_number()) {
    const double speed = rate->get<double>();
    if (std::isfinite(speed) && speed >= speech::kMinSpeed && speed <= speech::kMaxSpeed) {
      choices.speed = speed;
    }
  }
  const auto voice = object.find("tovik_voice");
  if (voice != object.end() && voice->is_string()) {
    const std::string name(trimAsciiWhitespace(voice->get_ref<const std::string &>()));
    const bool plain = isValidUtf8(name) && std::none_of(name.begin(), name.end(), [](char c) {
                         return static_cast<unsigned char>(c) < 0x20U || c == 0x7F;
                       });
    if (plain && name.size() <= kMaxVoiceNameBytes) {
      choices.voice = name;
    }
  }
  // The page's name for the utterance comes back in /playback-status as it was sent, so
  // only a short plain token is taken.
  const auto utterance = object.find("tovik_utterance");
  if (utterance != object.end() && utterance->is_string()) {
    const std::string &id = utterance->get_ref<const std::string &>();
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    });
    if (plain && id.size() <= kMaxUtteranceIdBytes) {
      choices.utteranceId = id;
    }
  }
  return choices;
}

// How the first bytes of an upload are judged before the rest is read.
struct WavStart {
  enum class Verdict { waitForMore, accept, refuse } verdict = Verdict::waitForMore;
  recognition::AudioFault fault = recognition::AudioFault::none;
  std::string error; // why the bytes are no WAV the engine reads, for a refusal without fault
};

// Chunks before the samples beyond this are left to the engine to read, as are bytes whose
// header does not fit in it; the extension's recordings have a 44-byte header.
constexpr std::size_t kWavStartBytes = 65536;

// `start` is the beginning of a body of `length` bytes; `complete` when no more will come.
WavStart judgeWavStart(std::string_view start, std::size_t length, bool complete) {
  using Verdict = WavStart::Verdict;
  const auto layout = recognition::readWavLayout(start);
  if (layout) {
    // The engine's work grows with the length the header claims for the whole body, not
    // with the bytes sent so far: an impossible rate or length is refused here.
    const std::size_t dataAvailable = length > layout->dataOffset ? length - layout->dataOffset : 0;
    const std::size_t frames = std::min<std::size_t>(layout->dataBytes, dataAvailable) / layout->blockAlign;
    const auto fault = recognition::dictationAudioFault(layout->sampleRate, frames);
    if (fault == recognition::AudioFault::none) {
      return {Verdict::accept, fault, {}};
    }
    return {Verdict::refuse, fault, recognition::checkDictationAudio(layout->sampleRate, frames).error().message};
  }
  const bool notRiff = start.size() >= 12 && (start.substr(0, 4) != "RIFF" || start.substr(8, 4) != "WAVE");
  if (notRiff || complete) {
    return {Verdict::refuse, recognition::AudioFault::none, layout.error().message};
  }
  return {start.size() >= kWavStartBytes ? Verdict::accept : Verdict::waitForMore, recognition::AudioFault::none, {}};
}

// A new dictation file the upload is written to piece by piece; removed again unless
// the whole upload reached it.
class DictationFile {
public:
  DictationFile() = default;
  DictationFile(const DictationFile &) = delete;
  DictationFile &operator=(const DictationFile &) = delete;
  ~DictationFile() {
    out_.close();
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  // Creates the file with the first bytes in it.
  Status create(std::string_view firstBytes) {
    auto temp = platform::temporaryDirectory();
    if (!temp) {
      return temp.error();
    }
    auto written = platform::writeUniqueFile(temp.value(), speechFilePrefix(kDictationFilePrefix),
                                             kDictationFileExtension, firstBytes);
    if (!written) {
      return written.error();
    }
    path_ = std::move(written).value();
    out_.open(path_, std::ios::binary | std::ios::app);
    if (!out_) {
      return Error{"cannot open " + pathToUtf8(path_) + " to write the recording"};
    }
    return {};
  }

  bool append(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out_);
  }

  Status finish() {
    out_.close();
    if (out_.fail()) {
      return Error{"cannot write the recording to " + pathToUtf8(path_)};
    }
    return {};
  }

  [[nodiscard]] const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
  std::ofstream out_;
};

} // namespace

std::optional<std::string> BodySource::read(std::size_t count) {
  std::string body;
  body.reserve(count);
  if (!stream(count, [&body](std::string_view piece) {
        body.append(piece);
        return true;
      })) {
    return std::nullopt;
  }
  return body;
}

std::string corsHeaders(const std::string *origin) {
  std::string out;
  if (origin != nullptr && !origin->empty() && isAllowedOrigin(*origin)) {
    out += "Access-Control-Allow-Origin: " + *origin + "\r\nVary: Origin\r\n";
  } else if (origin == nullptr || origin->empty()) {
    out += "Access-Control-Allow-Origin: *\r\n";
  }
  out += "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type, X-TOVIK-Language\r\n"
         "Access-Control-Allow-Private-Network: true\r\n";
  return out;
}

std::string jsonResponse(int status, const HttpRequest &request, const std::string &body) {
  return responseStart(status, Clock::now()) + corsHeaders(request.header("Origin")) +
         "Content-Type: application/json; charset=utf-8\r\n\r\n" + body;
}

std::optional<std::string> SayvoService::respond(const HttpRequest &request, BodySource &body) {
  const bool known = request.method == "GET" || request.method == "POST" || request.method == "OPTIONS";
  if (!known) {
    return errorResponse(501, "Unsupported method ('" + request.method + "')", Clock::now());
  }
  if (!isPermittedHost(request.header("Host"), port_.load())) {
    return jsonResponse(403, request, failure("Host not permitted"));
  }
  if (request.method == "OPTIONS") {
    return responseStart(204, Clock::now()) + corsHeaders(request.header("Origin")) + "\r\n";
  }
  return request.method == "GET" ? get(request) : post(request, body);
}

std::optional<std::string> SayvoService::get(const HttpRequest &request) {
  const std::string &path = request.target;
  if (path == "/health") {
    JsonObject health;
    health.add("ok", true)
        .add("service", kServiceName)
        .add("version", kVersionText)
        .add("tts", true)
        .add("dictation", whisper_.available)
        .add("stt_backend", whisper_.available ? "whisper" : "")
        .add("whisper_model", whisper_.model)
        .add("whisper_device", whisper_.device)
        .add("whisper_compute_type", whisper_.computeType);
    if (provision_ != nullptr) {
      health.addRaw("model", modelStateJson(provision_->state()));
    }
    return jsonResponse(200, request, health.str());
  }
  if (path == "/voices") {
    if (!isTrustedOrigin(request.header("Origin"))) {
      return jsonResponse(403, request, failure("Origin not permitted"));
    }
    return voices(request);
  }
  if (path == "/language" || path == "/playback-status") {
    if (!isTrustedOrigin(request.header("Origin"))) {
      return jsonResponse(403, request, failure("Origin not permitted"));
    }
    if (path == "/language") {
      const std::string language = readLanguageSelection(languageFile_);
      return jsonResponse(200, request, JsonObject().add("ok", true).add("language", language).str());
    }
    const PlaybackStatus status = playback_.status();
    JsonObject answer;
    answer.add("playback_id", status.playbackId)
        .add("running", status.running)
        .add("exit_code", status.exitCode)
        .add("utterance_id", status.utteranceId);
    if (status.offset) {
      answer.add("offset", *status.offset);
    } else {
      answer.addNull("offset");
    }
    return jsonResponse(200, request, answer.str());
  }
  return jsonResponse(404, request, failure("Not found"));
}

std::optional<std::string> SayvoService::post(const HttpRequest &request, BodySource &body) {
  const std::string &path = request.target;
  if (path == "/language") {
    return postLanguage(request, body);
  }
  log_.stamped("POST " + path);
  if (isGuardedPost(path) && !isTrustedOrigin(request.header("Origin"))) {
    return jsonResponse(403, request, failure("Origin not permitted"));
  }
  if (path == "/stop") {
    playback_.stop();
    log_.line("VOICE STOPPED");
    return jsonResponse(200, request, JsonObject().add("ok", true).add("stopped", true).str());
  }
  if (path == "/speak") {
    return speak(request, body);
  }
  if (path == "/transcribe") {
    return transcribe(request, body);
  }
  return jsonResponse(404, request, failure("Not found"));
}

std::optional<std::string> SayvoService::postLanguage(const HttpRequest &request, BodySource &body) {
  if (!isTrustedOrigin(request.header("Origin"))) {
    return jsonResponse(403, request, failure("Origin not permitted"));
  }
  const std::string *type = request.header("Content-Type");
  const std::string mediaType =
      type == nullptr ? std::string()
                      : asciiLower(trimAsciiWhitespace(std::string_view(*type).substr(0, type->find(';'))));
  if (mediaType != "application/json") {
    return jsonResponse(415, request, failure("JSON required"));
  }
  const long long length = contentLength(request).value_or(-1);
  if (length <= 0 || length > kMaxLanguageBytes) {
    return jsonResponse(400, request, failure("Invalid preference payload size"));
  }
  auto raw = body.read(static_cast<std::size_t>(length));
  if (!raw) {
    return std::nullopt;
  }

  auto parsed = parseJsonObject(*raw);
  if (!parsed) {
    return jsonResponse(400, request, failure(parsed.error().message));
  }
  const auto &object = parsed.value();
  const auto member = object.find("language");
  std::string language;
  if (member != object.end()) {
    if (!member->is_string()) {
      return jsonResponse(400, request, failure("Invalid language"));
    }
    language = member->get<std::string>();
  }
  language = trimUnicode(asciiLower(language));
  if (!isLanguageChoice(language)) {
    return jsonResponse(400, request, failure("Unsupported language"));
  }
  Status saved = saveLanguageSelection(languageFile_, language, LineEnd::crLf);
  if (!saved) {
    return jsonResponse(400, request, failure(saved.error().message));
  }
  if (provision_ != nullptr) {
    provision_->languageChanged();
  }
  return jsonResponse(200, request, JsonObject().add("ok", true).add("language", language).str());
}

std::optional<std::string> SayvoService::speak(const HttpRequest &request, BodySource &body) {
  const auto length = contentLength(request);
  if (!length || *length < 0) {
    log_.error("speak: Content-Length is not a decimal length; connection closed");
    return std::nullopt;
  }
  if (*length > kMaxSpeakBytes) {
    return jsonResponse(413, request, failure("Text is too large."));
  }
  // A long text costs a few times its size while it is parsed and cleaned: only so many
  // are taken in at once, before their bodies are read. A waiting client is held no
  // longer than it may be idle.
  const bool large = static_cast<std::size_t>(*length) > limits_.largeSpeakBytes;
  const std::optional<Admission::Ticket> admitted =
      large ? largeSpeaks_.enter(std::min(limits_.largeSpeakPatience, body.idleLimit()))
            : std::optional<Admission::Ticket>();
  if (large && !admitted) {
    log_.line("SPEAK REFUSED: busy with another long text");
    return jsonResponse(503, request, failure("Busy with another long text. Try again in a moment."));
  }
  // Texts of any size are read, parsed and cleaned only a few at a time, so a crowd of
  // them neither fills memory nor takes the cores from /health, /stop and /playback-status.
  const std::optional<Admission::Ticket> taken = speaks_.enter(std::min(limits_.speakPatience, body.idleLimit()));
  if (!taken) {
    log_.line("SPEAK REFUSED: busy with other texts");
    return jsonResponse(503, request, failure("Busy with other texts. Try again in a moment."));
  }
  // Its working copies stay with this thread's allocator once freed; the next long text
  // may come on another thread, so they are handed back to the system when it is done.
  struct ReturnFreedMemory {
    bool large;
    explicit ReturnFreedMemory(bool isLarge) : large(isLarge) {}
    ReturnFreedMemory(const ReturnFreedMemory &) = delete;
    ReturnFreedMemory &operator=(const ReturnFreedMemory &) = delete;
    ~ReturnFreedMemory() {
      if (large) {
        platform::returnFreedMemory();
      }
    }
  } const returnAfterwards(large);
  auto raw = body.read(static_cast<std::size_t>(*length));
  if (!raw) {
    return std::nullopt;
  }

  // The text is moved out of the parsed body, and the body and its parse are let go as
  // soon as they are read: at most the text and one working copy remain.
  std::string text;
  std::string language(kDefaultLanguage);
  bool matchVoice = true;
  bool handsFree = false;
  UtteranceChoices choices;
  {
    auto parsed = parseJsonObject(*raw);
    raw.reset();
    if (!parsed) {
      log_.line("Bad JSON: " + parsed.error().message);
    } else {
      auto &object = parsed.value();
      const auto textMember = object.find("text");
      if (textMember != object.end() && !textMember->is_string()) {
        log_.line("Bad JSON: \"text\" is not a string");
      } else if (textMember != object.end()) {
        text = std::move(textMember->get_ref<std::string &>());
      }
      const auto languageMember = object.find("tovik_language");
      if (languageMember != object.end() && languageMember->is_string() &&
          isSupportedLanguage(languageMember->get_ref<const std::string &>())) {
        language = languageMember->get<std::string>();
      }
      const auto matchMember = object.find("tovik_match_voice");
      if (matchMember != object.end()) {
        matchVoice = truthy(*matchMember);
      }
      const auto handsFreeMember = object.find("tovik_hands_free");
      handsFree = handsFreeMember != object.end() && handsFreeMember->is_boolean() && handsFreeMember->get<bool>();
      choices = utteranceChoices(object);
    }
  }

  trimUnicodeInPlace(text);
  log_.line("TEXT RECEIVED: " + quotedLiteral(utf8Prefix(text, 200)));
  JsonObject answer;
  answer.add("ok", true);
  if (!text.empty()) {
    auto started = playback_.speak(std::move(text), language, matchVoice, choices);
    if (!started) {
      log_.error("speak: " + started.error().message);
      return std::nullopt;
    }
    if (handsFree) {
      answer.add("playback_id", started.value());
    }
  }
  return jsonResponse(200, request, answer.str());
}

std::optional<std::string> SayvoService::voices(const HttpRequest &request) {
  auto listed = listSystemVoices(playback_.settings().worker, kVoiceListPatience);
  if (!listed) {
    log_.error("voices: " + listed.error().message);
    return jsonResponse(503, request, failure("Could not list the system voices."));
  }
  return jsonResponse(200, request, voicesJson(listed.value(), playback_.settings().voice));
}

std::optional<std::string> SayvoService::transcribe(const HttpRequest &request, BodySource &body) {
  if (!whisper_.available) {
    return jsonResponse(503, request, failure("Local dictation is not available in this build of the helper."));
  }
  if (provision_ != nullptr) {
    const std::string *named = request.header("X-TOVIK-Language");
    const std::string wanted = named == nullptr ? std::string(kDefaultLanguage) : trimUnicode(asciiLower(*named));
    const std::string_view model = speechModelFor(isLanguageChoice(wanted) ? wanted : std::string(kDefaultLanguage));
    const ModelState state = provision_->state();
    // The model of the stored language is the one fetched in the background; another one
    // (a page that asks for a language the file does not hold) is fetched on first use.
    if (state.name == model && !provision_->ready(model)) {
      log_.line("TRANSCRIBE REFUSED: speech model " + std::string(model) + " is not ready");
      return jsonResponse(503, request,
                          JsonObject()
                              .add("ok", false)
                              .add("error", modelNotReadyMessage(state))
                              .addRaw("model", modelStateJson(state))
                              .str());
    }
  }
  const auto length = contentLength(request);
  if (!length) {
    log_.error("transcribe: Content-Length is not a decimal length; connection closed");
    return std::nullopt;
  }
  if (*length <= 0) {
    return jsonResponse(400, request, failure("No audio data received."));
  }
  if (*length > kMaxTranscribeBytes) {
    return jsonResponse(413, request, failure("Recording is too large. Try a shorter dictation."));
  }
  // Checked before the body is read: an upload in an unknown language stores nothing.
  const std::string *header = request.header("X-TOVIK-Language");
  const std::string language = header == nullptr ? std::string(kDefaultLanguage) : trimUnicode(asciiLower(*header));
  if (!isLanguageChoice(language)) {
    return jsonResponse(400, request, failure("Unsupported dictation language"));
  }
  // The place is taken before the first byte is read and kept until the answer, so
  // uploads, files and the engine's queue stay bounded together.
  const std::optional<Admission::Ticket> admitted = dictations_.enter(std::chrono::milliseconds(0));
  if (!admitted) {
    log_.line("TRANSCRIBE REFUSED: busy with another dictation");
    return jsonResponse(503, request, failure("Busy with another dictation. Try again in a moment."));
  }

  // The first bytes say whether this is audio the engine may take; only then is anything
  // written, and the rest goes to the file as it arrives.
  const auto expected = static_cast<std::size_t>(*length);
  std::string start;
  std::optional<WavStart> judged;
  DictationFile file;
  std::optional<Error> storeFailure;
  std::size_t received = 0;
  const auto take = [&](std::string_view piece) {
    received += piece.size();
    if (judged) {
      if (!file.append(piece)) {
        storeFailure = Error{"cannot write the recording to " + pathToUtf8(file.path())};
        return false;
      }
      return true;
    }
    start.append(piece);
    const WavStart verdict = judgeWavStart(start, expected, received >= expected);
    if (verdict.verdict == WavStart::Verdict::waitForMore) {
      return true;
    }
    judged = verdict;
    if (verdict.verdict == WavStart::Verdict::refuse) {
      return false;
    }
    if (Status created = file.create(start); !created) {
      storeFailure = created.error();
      return false;
    }
    start = std::string();
    return true;
  };
  if (!body.stream(expected, take)) {
    return std::nullopt;
  }
  if (received == 0) {
    return jsonResponse(400, request, failure("No audio data received."));
  }
  if (!judged) {
    // The client closed before the length it announced: what arrived is the upload.
    judged = judgeWavStart(start, received, true);
    if (judged->verdict == WavStart::Verdict::accept) {
      if (Status created = file.create(start); !created) {
        storeFailure = created.error();
      }
    }
  }
  if (judged->verdict == WavStart::Verdict::refuse) {
    log_.line("TRANSCRIBE ERROR: " +
              std::string(judged->fault == recognition::AudioFault::none ? "Whisper transcription failed: " : "") +
              judged->error);
    switch (judged->fault) {
    case recognition::AudioFault::sampleRate:
      return jsonResponse(400, request, failure("Recording has an unsupported sample rate."));
    case recognition::AudioFault::tooLong:
      return jsonResponse(413, request, failure("Recording is too long. Try a shorter dictation."));
    case recognition::AudioFault::none:
      break;
    }
    // The answer the engine gives bytes it cannot read, without their reaching it.
    return jsonResponse(500, request,
                        JsonObject()
                            .add("ok", false)
                            .add("error", "Whisper transcription failed: " + judged->error)
                            .add("backend", "whisper")
                            .str());
  }
  if (!storeFailure) {
    if (Status finished = file.finish(); !finished) {
      storeFailure = finished.error();
    }
  }
  if (storeFailure) {
    log_.error("transcribe: " + storeFailure->message);
    return std::nullopt;
  }
  log_.stamped("WAV RECEIVED: " + std::to_string(received) + " bytes");
  log_.stamped("TRANSCRIBE running Whisper local backend");

  // An upload the page gave up on (the user spoke again after a pause) stops at the next
  // decoding step, so the engine is free for the recording that follows.
  const TranscriptionOutcome outcome =
      transcriber_.transcribe(file.path(), language, [&body] { return body.clientLeft(); });
  if (outcome.cancelled) {
    log_.line("TRANSCRIBE CANCELLED: the page no longer waits for the words");
    return std::nullopt;
  }
  if (!outcome.ok) {
    log_.line("TRANSCRIBE ERROR: " + outcome.error);
    return jsonResponse(500, request,
                        JsonObject().add("ok", false).add("error", outcome.error).add("backend", "whisper").str());
  }
  log_.line("TRANSCRIPT: " + quotedLiteral(utf8Prefix(outcome.text, 200)));
  return jsonResponse(200, request,
                      JsonObject().add("ok", true).add("text", outcome.text).add("backend", "whisper").str());
}

} // namespace tovik::helper
