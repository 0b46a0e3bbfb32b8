// The HTTP service in this process, with a test recognition engine and the recording
// worker, for what the real program cannot show: a transcription held in recognition, the
// exact window between preparing an utterance and starting its worker, upload limits.
#include "answer_table.hpp"
#include "common/paths.hpp"
#include "helper/asio.hpp"
#include "helper/http_server.hpp"
#include "helper/model_provision.hpp"
#include "helper/recognition_backends.hpp"
#include "helper/service.hpp"
#include "platform/known_folders.hpp"
#include "platform/self_path.hpp"
#include "platform/temp_dir.hpp"
#include "recognition/model_store.hpp"
#include "recognition/tests/fake_hub.hpp"
#include "support.hpp"
#include "test_backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace tovik::helper {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

namespace asio = boost::asio;

// A client that sends its request in parts and reads the answer when asked.
class PartialClient {
public:
  explicit PartialClient(unsigned short port) : socket_(context_) {
    socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  }

  // A server that already answered may have stopped reading: a failed write is no fault.
  void send(const std::string &bytes) {
    boost::system::error_code ignored;
    asio::write(socket_, asio::buffer(bytes), ignored);
  }

  // All the server sent once it closed the connection; nothing when it did not close.
  std::optional<std::string> answer(std::chrono::milliseconds timeout = 20s) {
    std::string received;
    std::array<char, 4096> chunk{};
    bool closed = false;
    std::function<void()> readMore = [&] {
      socket_.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code &error, std::size_t size) {
        received.append(chunk.data(), size);
        if (error) {
          closed = true;
          return;
        }
        readMore();
      });
    };
    readMore();
    context_.run_for(timeout);
    if (!closed) {
      return std::nullopt;
    }
    return received;
  }

private:
  asio::io_context context_;
  asio::ip::tcp::socket socket_;
};

std::string headWithLength(const std::string &path, unsigned short port, std::size_t length) {
  return request("POST", path, port, "Content-Length: " + std::to_string(length) + "\r\n");
}

int countDictationFiles() {
  int count = 0;
  auto temp = platform::temporaryDirectory();
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(temp.value(), ignored)) {
    count += pathToUtf8(entry.path().filename()).rfind("tovik_dictation_", 0) == 0 ? 1 : 0;
  }
  return count;
}

class ServerTest : public testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-server-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    dir_ = std::move(made).value();
    auto self = platform::currentExecutablePath();
    ASSERT_TRUE(self.ok());
    worker_ = dir_.path() / TOVIK_TEST_WORKER_NAME;
    std::filesystem::copy_file(self.value().parent_path() / TOVIK_TEST_WORKER_NAME, worker_);
    records_ = dir_.path() / "records";
  }

  void start(DictationSettings whisper, HttpLimits limits = {}, recognition::RecognitionBackend *backend = nullptr,
             ServiceLimits serviceLimits = {}) {
    recognition::RecognitionBackend &engine = backend != nullptr ? *backend : backend_;
    whisper.available = engine.available();
    playback_ = std::make_unique<Playback>(SpeechSettings{"", 0, 100, worker_}, log_);
    transcriber_ = std::make_unique<Transcriber>(engine, whisper, log_);
    service_ = std::make_unique<SayvoService>(*playback_, *transcriber_, whisper,
                                              dir_.path() / "language-selection.txt", log_, serviceLimits);
    server_ = std::make_unique<HttpServer>(*service_, log_, limits);
    ASSERT_TRUE(server_->listen(0).ok());
    port_ = server_->port();
    serving_ = std::thread([this] { server_->run(); });
  }

  void TearDown() override {
    if (server_) {
      server_->stop();
      serving_.join();
      playback_->cleanupOnExit();
      server_.reset();
    }
  }

  RawResponse post(const std::string &path, const std::string &body, const std::string &headers = "") {
    return roundTrip(port_, request("POST", path, port_, headers, body));
  }

  std::string logText() { return out_.str(); }

  platform::TemporaryDirectory dir_;
  std::filesystem::path worker_;
  std::filesystem::path records_;
  std::ostringstream out_;
  std::ostringstream err_;
  Log log_{out_, err_};
  TestBackend backend_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<Transcriber> transcriber_;
  std::unique_ptr<SayvoService> service_;
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
  unsigned short port_ = 0;
};

TEST_F(ServerTest, AStopBetweenPreparingAndStartingCancelsTheUtterance) {
  start({});
  RawResponse stop;
  playback_->setPreparedHook([&] { stop = post("/stop", ""); });
  const auto speak = post("/speak", R"({"text": "never spoken", "tovik_hands_free": true})");
  EXPECT_EQ(stop.status, 200);
  EXPECT_EQ(speak.status, 200);
  EXPECT_EQ(speak.body, R"({"ok": true, "playback_id": null})");
  EXPECT_NE(logText().find("SPEAK CANCELLED: stop requested before TTS process started\n"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(workerRecords(records_).empty());
  EXPECT_EQ(roundTrip(port_, request("GET", "/playback-status", port_)).body,
            R"({"playback_id": null, "running": false, "exit_code": null, "utterance_id": null, "offset": null})");

  // The next utterance is not affected by the earlier stop.
  playback_->setPreparedHook({});
  const auto next = post("/speak", R"({"text": "spoken [exit 0]", "tovik_hands_free": true})");
  EXPECT_NE(next.body.find("\"playback_id\": \""), std::string::npos) << next.body;
}

TEST_F(ServerTest, ALongTranscriptionDelaysNeitherStopNorSpeak) {
  start({});
  backend_.recognition.close();
  RawResponse transcribed;
  std::thread dictation([&] { transcribed = post("/transcribe", wavClaiming(16000, 4), "X-TOVIK-Language: de\r\n"); });
  ASSERT_TRUE(waitUntil([&] { return backend_.recognizing.load() == 1; }, 10s));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(post("/speak", R"({"text": "meanwhile [hold]"})").status, 200);
  EXPECT_EQ(post("/stop", "").body, R"({"ok": true, "stopped": true})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(backend_.recognizing.load(), 1);

  backend_.recognition.open();
  dictation.join();
  EXPECT_EQ(transcribed.status, 200);
  EXPECT_EQ(transcribed.body, R"({"ok": true, "text": "hello world", "backend": "whisper"})");
  const std::string log = logText();
  EXPECT_NE(log.find("] WAV RECEIVED: 48 bytes\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] TRANSCRIBE running Whisper local backend\n"), std::string::npos);
  EXPECT_NE(log.find("TRANSCRIPT: \"hello world\"\n"), std::string::npos);
}

// A page that gives up on its words (the speaker went on after a pause) closes the
// connection: the recognition stops, nothing is answered, and the next dictation is served.
TEST_F(ServerTest, ATranscriptionWhoseClientLeftStopsAndTheNextIsServed) {
  start({});
  backend_.recognition.close();
  {
    PartialClient leaving(port_);
    const std::string wav = wavClaiming(16000, 4);
    leaving.send(headWithLength("/transcribe", port_, wav.size()) + wav);
    ASSERT_TRUE(waitUntil([&] { return backend_.recognizing.load() == 1; }, 10s));
  }
  ASSERT_TRUE(waitUntil([&] { return backend_.cancelled.load() == 1; }, 10s));
  backend_.recognition.open();
  const auto next = post("/transcribe", wavClaiming(16000, 4), "X-TOVIK-Language: de\r\n");
  EXPECT_EQ(next.body, R"({"ok": true, "text": "hello world", "backend": "whisper"})");
  EXPECT_EQ(backend_.cancelled.load(), 1);
}

TEST_F(ServerTest, TranscribeChecksLengthAndLanguageAndLeavesNoAudioBehind) {
  start({});
  const int before = countDictationFiles();
  const PostCase cases[] = {
      {"Content-Length: 0\r\n", "", 400, R"({"ok": false, "error": "No audio data received."})"},
      {"", "", 400, R"({"ok": false, "error": "No audio data received."})"},
      {"X-TOVIK-Language: xx\r\n", "RIFF", 400, R"({"ok": false, "error": "Unsupported dictation language"})"},
      {"X-TOVIK-Language:  AUTO \r\n", wavClaiming(16000, 4), 200,
       R"({"ok": true, "text": "hello world", "backend": "whisper"})"},
  };
  expectPostAnswers(port_, "/transcribe", cases);
  // Not a decimal length: the connection closes without an answer, and serving goes on.
  const auto closed = roundTrip(port_, request("POST", "/transcribe", port_, "Content-Length: ten\r\n"));
  EXPECT_FALSE(closed.received);
  EXPECT_EQ(roundTrip(port_, request("GET", "/health", port_)).status, 200);
  EXPECT_EQ(countDictationFiles(), before);
}

TEST_F(ServerTest, AudioOfAnImpossibleRateOrLengthIsRefusedBeforeItIsWrittenOrDecoded) {
  start({});
  const int before = countDictationFiles();
  struct Case {
    const char *name;
    std::string body;
    int status;
    std::string answer;
  };
  const std::string rate = R"({"ok": false, "error": "Recording has an unsupported sample rate."})";
  const std::string length = R"({"ok": false, "error": "Recording is too long. Try a shorter dictation."})";
  const std::string heard = R"({"ok": true, "text": "hello world", "backend": "whisper"})";
  const Case cases[] = {
      {"1 Hz, 200 frames", wavClaiming(1, 200), 400, rate},
      {"7999 Hz", wavClaiming(7999, 8000), 400, rate},
      {"192001 Hz", wavClaiming(192001, 8000), 400, rate},
      {"8 kHz, 361 s", wavClaiming(8000, 8000 * 361), 413, length},
      {"8 kHz, 360 s", wavClaiming(8000, 8000 * 360), 200, heard},
      {"192 kHz, 1 s", wavClaiming(192000, 192000), 200, heard},
  };
  for (const auto &c : cases) {
    const std::size_t logged = logText().size();
    const auto response = post("/transcribe", c.body, "X-TOVIK-Language: en\r\n");
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.body, c.answer) << c.name;
    // A refused recording is never written to a file, so never announced as received.
    const bool received = logText().find("WAV RECEIVED", logged) != std::string::npos;
    EXPECT_EQ(received, c.status == 200) << c.name;
  }
  EXPECT_NE(logText().find("TRANSCRIBE ERROR: audio sample rate of 1 Hz is outside 8000-192000 Hz\n"),
            std::string::npos)
      << logText();
  EXPECT_NE(logText().find("TRANSCRIBE ERROR: audio is longer than 360 s\n"), std::string::npos);
  EXPECT_EQ(countDictationFiles(), before);
}

TEST_F(ServerTest, WithoutAnEngineHealthSaysSoAndTranscribeAnswers503BeforeReading) {
  auto missing = makeUnavailableRecognitionBackend();
  start({}, {}, missing.get());
  const auto health = roundTrip(port_, request("GET", "/health", port_));
  EXPECT_NE(health.body.find(R"("dictation": false, "stt_backend": "", )"), std::string::npos) << health.body;
  const auto response = post("/transcribe", "RIFF", "X-TOVIK-Language: en\r\n");
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body,
            R"({"ok": false, "error": "Local dictation is not available in this build of the helper."})");
  EXPECT_EQ(logText().find("WAV RECEIVED"), std::string::npos);
}

TEST_F(ServerTest, ARecognitionFailureIsAnsweredWith500) {
  backend_.failNextCreation = true;
  start({});
  const auto response = post("/transcribe", wavClaiming(16000, 4));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body,
            R"({"ok": false, "error": "Whisper transcription failed: model files damaged", "backend": "whisper"})");
  EXPECT_NE(logText().find("TRANSCRIBE ERROR: Whisper transcription failed: model files damaged\n"), std::string::npos);
}

TEST_F(ServerTest, UploadsUpToThirtyMebibytesAreAcceptedOneByteMoreIsRefusedUnread) {
  start({});
  // 8-bit mono at 96 kHz: 30 MiB are 327 s, within the longest dictation.
  const std::string exact = wavClaiming(96000, static_cast<std::size_t>(kMaxTranscribeBytes) - 44);
  const auto accepted = post("/transcribe", exact);
  EXPECT_EQ(accepted.status, 200) << accepted.raw.substr(0, 200);

  // Only the head is sent: the answer comes without the body being waited for.
  const auto refused = roundTrip(
      port_,
      request("POST", "/transcribe", port_, "Content-Length: " + std::to_string(kMaxTranscribeBytes + 1) + "\r\n"), 5s);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, R"({"ok": false, "error": "Recording is too large. Try a shorter dictation."})");
}

TEST_F(ServerTest, LongTextsAreTakenInOneAtATimeTheOthersWaitThenAreTurnedAway) {
  ServiceLimits limits;
  limits.largeSpeakBytes = 1000;
  limits.largeSpeakPatience = 2s;
  start({}, {}, nullptr, limits);
  const std::string longText = R"({"text": ")" + std::string(2000, 'a') + R"( [exit 0]"})";

  // One long text whose body is still on its way holds the only place.
  asio::io_context context;
  asio::ip::tcp::socket first(context);
  first.connect({asio::ip::make_address_v4("127.0.0.1"), port_});
  const std::string firstRequest =
      request("POST", "/speak", port_, "Content-Length: " + std::to_string(longText.size()) + "\r\n") + longText;
  asio::write(first, asio::buffer(firstRequest.substr(0, firstRequest.size() - 100)));

  RawResponse turnedAway;
  ASSERT_TRUE(waitUntil(
      [&] {
        turnedAway = post("/speak", longText);
        return turnedAway.status == 503;
      },
      10s));
  EXPECT_EQ(turnedAway.body, R"({"ok": false, "error": "Busy with another long text. Try again in a moment."})");
  EXPECT_NE(logText().find("SPEAK REFUSED: busy with another long text\n"), std::string::npos);
  // Short texts never wait for long ones.
  EXPECT_EQ(post("/speak", R"({"text": "short [exit 0]"})").status, 200);

  // Once the first is in, the next long text is taken in after it.
  RawResponse waited;
  std::thread next([&] { waited = post("/speak", longText); });
  asio::write(first, asio::buffer(firstRequest.substr(firstRequest.size() - 100)));
  std::string answer;
  boost::system::error_code error;
  asio::read(first, asio::dynamic_buffer(answer), error);
  next.join();
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0U) << answer;
  EXPECT_EQ(waited.status, 200) << waited.raw;
}

TEST_F(ServerTest, ASlowClientHoldsOnlyItsOwnConnectionAndOnlyForAWhile) {
  HttpLimits limits;
  limits.headTime = 400ms;
  limits.bodyIdleTime = 400ms;
  start({}, limits);
  asio::io_context context;
  asio::ip::tcp::socket slow(context);
  slow.connect({asio::ip::make_address_v4("127.0.0.1"), port_});
  asio::write(slow, asio::buffer(std::string("GET /health HTTP/1.0\r\nHost: 127.0.0.1:") + std::to_string(port_)));
  asio::ip::tcp::socket slowBody(context);
  slowBody.connect({asio::ip::make_address_v4("127.0.0.1"), port_});
  asio::write(slowBody, asio::buffer(request("POST", "/speak", port_, "Content-Length: 100\r\n") + "{\"te"));

  EXPECT_EQ(roundTrip(port_, request("GET", "/health", port_)).status, 200);

  // Both are closed without an answer once their time is up.
  for (auto *socket : {&slow, &slowBody}) {
    std::array<char, 256> buffer{};
    boost::system::error_code error;
    const std::size_t got = asio::read(*socket, asio::buffer(buffer), error);
    EXPECT_EQ(got, 0U);
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message();
  }
  EXPECT_TRUE(workerRecords(records_).empty());
}

// The model comes in the background: /health shows the failed first attempt (cut halfway,
// with its bytes) and dictation is refused with the reason; the retry resumes with a range
// request, and then /health says ready and dictation runs.
TEST_F(ServerTest, HealthReportsTheBackgroundModelDownloadAndDictationWaitsForIt) {
  const std::string repo = "/Systran/faster-whisper-base.en/resolve/main/";
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  const std::string modelBin(recognition::kReadyModelBytes + 2000, 'm');
  recognition::testing::FakeHub hub;
  hub.route(repo + "config.json", {200, {{"X-Repo-Commit", commit}, {"ETag", "\"c0\""}}, "{}", std::nullopt});
  hub.route(repo + "vocabulary.txt", {200, {{"X-Repo-Commit", commit}, {"ETag", "\"v0\""}}, "a\n", std::nullopt});
  hub.route(repo + "model.bin", {302,
                                 {{"X-Repo-Commit", commit},
                                  {"X-Linked-Etag", "\"m0\""},
                                  {"X-Linked-Size", std::to_string(modelBin.size())},
                                  {"Location", "/storage/model"}},
                                 "",
                                 std::nullopt});
  const std::size_t half = modelBin.size() / 2;
  hub.route("/storage/model", {200, {}, modelBin.substr(0, half), modelBin.size()});

  start({});
  ModelProvision provision({dir_.path() / "models",
                            dir_.path() / "language-selection.txt",
                            hub.endpoint(),
                            {std::chrono::seconds(3600)},
                            50ms,
                            [&](const std::string &name) { (void)transcriber_->preload(name); }},
                           log_);
  service_->setModelProvision(&provision);
  provision.start();
  const auto health = [&] { return roundTrip(port_, request("GET", "/health", port_)).body; };
  ASSERT_TRUE(waitUntil([&] { return health().find(R"("state": "failed")") != std::string::npos; }, 30s)) << health();
  const std::string failed = health();
  EXPECT_NE(failed.find(R"("whisper_compute_type": "int8", "model": {"state": "failed", "name": "base.en", )"
                        R"("received": 5001000, "total": 10002000, "percent": 50, "reason": "cannot download )"
                        R"(model base.en: download)"),
            std::string::npos)
      << failed;
  const auto refused = post("/transcribe", "RIFF....WAVE", "X-TOVIK-Language: en\r\n");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find(R"({"ok": false, "error": "The speech model is not downloaded yet: cannot download )"),
            std::string::npos)
      << refused.body;
  EXPECT_EQ(backend_.recognizing.load(), 0);

  hub.route("/storage/model", {200, {}, modelBin, std::nullopt});
  hub.acceptRanges("/storage/model");
  provision.languageChanged();
  ASSERT_TRUE(waitUntil([&] { return health().find(R"("state": "ready")") != std::string::npos; }, 30s)) << health();
  EXPECT_NE(health().find(R"("model": {"state": "ready", "name": "base.en"}})"), std::string::npos) << health();
  EXPECT_EQ(hub.ranges().back(), "bytes=" + std::to_string(half) + "-");
  EXPECT_TRUE(recognition::readySnapshot(dir_.path() / "models", "base.en"));
  // Loaded once it arrived, before any dictation asked for it.
  ASSERT_TRUE(waitUntil([&] { return transcriber_->loadedModels() == 1; }, 30s));
  EXPECT_NE(post("/transcribe", "RIFF....WAVE", "X-TOVIK-Language: en\r\n").status, 503);
  EXPECT_EQ(backend_.created.load(), 1);
}

TEST_F(ServerTest, UploadsAreJudgedByTheirFirstBytesAndRefusedBeforeTheRestIsReadOrStored) {
  start({});
  const int before = countDictationFiles();
  const std::string notWav =
      R"({"ok": false, "error": "Whisper transcription failed: not a wav file", "backend": "whisper"})";
  struct Case {
    const char *name;
    std::string start; // all the client sends of a 30 MiB upload
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"zeros", std::string(4096, '\0'), 500, notWav},
      {"text", "this is not a wav file", 500, notWav},
      {"1 Hz", wavClaiming(1, 200).substr(0, 44), 400,
       R"({"ok": false, "error": "Recording has an unsupported sample rate."})"},
      // The header announces all 30 MiB: at 8 kHz that is over an hour of audio.
      {"8 kHz, 30 MiB", wavClaiming(8000, 0).substr(0, 40) + std::string("\xd4\xff\xdf\x01", 4), 413,
       R"({"ok": false, "error": "Recording is too long. Try a shorter dictation."})"},
  };
  for (const auto &c : cases) {
    PartialClient client(port_);
    client.send(headWithLength("/transcribe", port_, static_cast<std::size_t>(kMaxTranscribeBytes)) + c.start);
    const auto answer = client.answer();
    ASSERT_TRUE(answer.has_value()) << c.name << ": no answer while the rest was not sent";
    EXPECT_EQ(answer->rfind("HTTP/1.0 " + std::to_string(c.status) + " ", 0), 0U) << c.name << ": " << *answer;
    EXPECT_TRUE(answer->ends_with("\r\n\r\n" + c.answer)) << c.name << ": " << *answer;
  }
  // Nothing was written or handed to the engine.
  EXPECT_EQ(countDictationFiles(), before);
  EXPECT_EQ(backend_.created.load(), 0);
  EXPECT_EQ(logText().find("WAV RECEIVED"), std::string::npos);
  EXPECT_NE(logText().find("TRANSCRIBE ERROR: Whisper transcription failed: not a wav file\n"), std::string::npos);
}

TEST_F(ServerTest, AtMostThreeDictationsAreInTheHelperAFourthIsTurnedAwayAtOnce) {
  HttpLimits limits;
  limits.bodyIdleTime = 10min; // the uploads below pause while the test looks
  limits.minBodyBytesPerSecond = 0;
  start({}, limits);
  const int before = countDictationFiles();
  backend_.recognition.close();
  const std::string audio = wavClaiming(16000, 16000);
  RawResponse first;
  std::thread onEngine([&] { first = post("/transcribe", audio); });
  ASSERT_TRUE(waitUntil([&] { return backend_.recognizing.load() == 1; }, 10s));
  // Two more on their way: their header and first samples sent, the rest not yet.
  std::vector<std::unique_ptr<PartialClient>> uploading;
  for (int i = 0; i < 2; ++i) {
    uploading.push_back(std::make_unique<PartialClient>(port_));
    uploading.back()->send(headWithLength("/transcribe", port_, audio.size()) + audio.substr(0, 1000));
  }
  // Bytes that are no WAV are answered 500 while a place is free, 503 once none is.
  RawResponse busy;
  ASSERT_TRUE(waitUntil(
      [&] {
        busy = post("/transcribe", "not a wav file");
        return busy.status == 503;
      },
      10s));
  EXPECT_EQ(busy.body, R"({"ok": false, "error": "Busy with another dictation. Try again in a moment."})");
  EXPECT_NE(logText().find("TRANSCRIBE REFUSED: busy with another dictation\n"), std::string::npos);
  EXPECT_LE(countDictationFiles() - before, 3);

  for (auto &client : uploading) {
    client->send(audio.substr(1000));
  }
  backend_.recognition.open();
  onEngine.join();
  EXPECT_EQ(first.status, 200);
  for (auto &client : uploading) {
    const auto answer = client->answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->rfind("HTTP/1.0 200 OK\r\n", 0), 0U) << *answer;
  }
  EXPECT_EQ(countDictationFiles(), before);
}

TEST_F(ServerTest, ABodySlowerThanTheMinimumRateLosesItsPlace) {
  HttpLimits limits;
  limits.bodyIdleTime = 10min;
  limits.bodyTotalTime = 10min;
  limits.bodyRateGrace = 0ms;
  limits.minBodyBytesPerSecond = 1000;
  ServiceLimits serviceLimits;
  serviceLimits.largeSpeakBytes = 1000;
  serviceLimits.largeSpeakPatience = 10min;
  start({}, limits, nullptr, serviceLimits);
  const std::string longText = R"({"text": ")" + std::string(2000, 'a') + R"( [exit 0]"})";

  // A tenth of the body, then silence far shorter than the idle limit.
  PartialClient slow(port_);
  slow.send(headWithLength("/speak", port_, longText.size()) + longText.substr(0, 200));
  const auto cut = slow.answer(60s);
  ASSERT_TRUE(cut.has_value()) << "the slow body was not cut";
  EXPECT_EQ(*cut, "");
  // The place it held is free again.
  EXPECT_EQ(post("/speak", longText).status, 200);
}

TEST_F(ServerTest, TextsAreParsedAFewAtATimeAndWaitersKeepTheIdleLimit) {
  HttpLimits limits;
  limits.bodyIdleTime = 300ms;
  ServiceLimits serviceLimits;
  serviceLimits.largeSpeakBytes = 1000;
  serviceLimits.largeSpeakPatience = 10min;
  serviceLimits.speakPatience = 10min;
  start({}, limits, nullptr, serviceLimits);
  const std::string longText = R"({"text": ")" + std::string(2000, 'a') + R"( [exit 0]"})";

  // A long and a short text held between preparing and starting their workers keep the
  // long place and both text places.
  Gate held;
  held.close();
  std::atomic<int> holding{0};
  playback_->setPreparedHook([&] {
    ++holding;
    held.pass();
  });
  RawResponse longAnswer;
  RawResponse shortAnswer;
  std::thread longHolder([&] { longAnswer = post("/speak", longText); });
  ASSERT_TRUE(waitUntil([&] { return holding.load() == 1; }, 10s));
  std::thread shortHolder([&] { shortAnswer = post("/speak", R"({"text": "held [exit 0]"})"); });
  ASSERT_TRUE(waitUntil([&] { return holding.load() == 2; }, 10s));

  // Waiters are answered once the idle limit passed, not after their patience.
  const auto longWaiter = post("/speak", longText);
  EXPECT_EQ(longWaiter.status, 503);
  EXPECT_EQ(longWaiter.body, R"({"ok": false, "error": "Busy with another long text. Try again in a moment."})");
  const auto shortWaiter = post("/speak", R"({"text": "waits"})");
  EXPECT_EQ(shortWaiter.status, 503);
  EXPECT_EQ(shortWaiter.body, R"({"ok": false, "error": "Busy with other texts. Try again in a moment."})");
  EXPECT_NE(logText().find("SPEAK REFUSED: busy with other texts\n"), std::string::npos);
  // The small requests do not wait for texts.
  EXPECT_EQ(roundTrip(port_, request("GET", "/health", port_)).status, 200);
  EXPECT_EQ(roundTrip(port_, request("GET", "/playback-status", port_)).status, 200);
  EXPECT_EQ(post("/stop", "").status, 200);

  held.open();
  longHolder.join();
  shortHolder.join();
  EXPECT_EQ(longAnswer.status, 200);
  EXPECT_EQ(shortAnswer.status, 200);
}

// A GET /health head of exactly `size` bytes, its blank line included.
std::string headOfSize(unsigned short port, std::size_t size) {
  std::string head = "GET /health HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  constexpr std::size_t kLine = 60000 + 9; // "X-Pad: ", the value, CR LF
  std::size_t fill = size - head.size() - 2;
  while (fill > 0) {
    std::size_t line = std::min(fill, kLine);
    if (fill - line > 0 && fill - line < 9) {
      line -= 9; // leaves room for one more whole line
    }
    head += "X-Pad: " + std::string(line - 9, 'p') + "\r\n";
    fill -= line;
  }
  return head + "\r\n";
}

TEST_F(ServerTest, TheHeadLimitCountsEveryByteHoweverTheBytesArrive) {
  start({});
  const std::size_t limit = HttpLimits{}.maxHeadBytes;
  struct Case {
    std::size_t size;
    int status;
  };
  const Case cases[] = {{limit - 1, 200}, {limit, 200}, {limit + 1, 431}, {limit + 40000, 431}};
  for (const auto &c : cases) {
    const std::string head = headOfSize(port_, c.size);
    ASSERT_EQ(head.size(), c.size);
    EXPECT_EQ(roundTrip(port_, head).status, c.status) << c.size << " bytes at once";
    PartialClient client(port_);
    for (std::size_t at = 0; at < head.size(); at += 4099) {
      client.send(head.substr(at, 4099));
    }
    const auto answer = client.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->rfind("HTTP/1.0 " + std::to_string(c.status) + " ", 0), 0U) << c.size << " bytes in pieces";
  }
}

TEST_F(ServerTest, RequestBytesReachTheLogEscaped) {
  start({});
  const std::string target = std::string("/x\r[00:00:00]_FORGED\x1b[2J\x07", 25) + std::string(1, '\0') + "end";
  const auto response =
      roundTrip(port_, "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
  EXPECT_EQ(response.status, 404);
  const std::string log = logText();
  EXPECT_NE(log.find("] POST /x\\r[00:00:00]_FORGED\\x1b[2J\\x07\\x00end\n"), std::string::npos) << log;
  EXPECT_EQ(log.find_first_of(std::string("\r\x1b\x07\0", 4)), std::string::npos);

  const std::pair<std::string, std::string> cases[] = {
      {"line\nforged", "line\\nforged"},
      {"tab\there", "tab\\there"},
      {"\x7f", "\\x7f"},
      {"caf\xc3\xa9 \\ ok", "caf\xc3\xa9 \\ ok"},
  };
  for (const auto &[raw, escaped] : cases) {
    EXPECT_EQ(escapeControlBytes(raw), escaped);
  }
}

} // namespace
} // namespace tovik::helper
