// The worker through a private speech-dispatcher: its own configuration (speechd-fixture), its
// own socket in a temporary folder, and an output module that writes each utterance to a file,
// so no sound card is needed and the user's session daemon is never asked.
#include "common/paths.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"
#include "speech_worker/posix/speechd_engine.hpp"
#include "speech_worker/voice_list.hpp"
#include "speech_worker/worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tovik::speech {
namespace {

std::string readText(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for a state the daemon reaches on its own; the limit is only there to fail.
template <typename Condition> bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// speech-dispatcher in the foreground with that configuration, answering on `socket` once
// running; its log and pid file go to `folder`.
Result<platform::Process> startSpeechDispatcher(const std::filesystem::path &configuration,
                                                const std::filesystem::path &folder,
                                                const std::filesystem::path &socket) {
  auto started = platform::startHiddenProcess(
      {"speech-dispatcher",
       {"--run-single", "--config-dir", pathToUtf8(configuration), "--module-dir", TOVIK_SPEECHD_MODULE_DIR,
        "--communication-method", "unix_socket", "--socket-path", pathToUtf8(socket), "--log-dir", pathToUtf8(folder),
        "--pid-file", pathToUtf8(folder / "speechd.pid"), "--timeout", "0"},
       {}},
      folder / "speechd-output.txt");
  if (!started) {
    return started;
  }
  platform::Process &process = started.value();
  if (!eventually([&] { return std::filesystem::exists(socket) || !process.running(); }) || !process.running()) {
    (void)process.killTree();
    return Error{"speech-dispatcher did not start: " + readText(folder / "speechd-output.txt")};
  }
  return started;
}

class SpeechDispatcherWorkerTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    auto made = platform::makeTemporaryDirectory("tovik-speechd-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    folder = new platform::TemporaryDirectory(std::move(made).value());
    const auto socket = folder->path() / "speechd.sock";
    ::setenv("TOVIK_SPOKEN_FILE", pathToUtf8(spokenFile()).c_str(), 1);
    // The daemon makes its folder in the user's cache at start; the test's own folder takes that place.
    ::setenv("XDG_CACHE_HOME", pathToUtf8(folder->path()).c_str(), 1);
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + pathToUtf8(socket)).c_str(), 1);
    auto started = startSpeechDispatcher(TOVIK_SPEECHD_FIXTURE, folder->path(), socket);
    ASSERT_TRUE(started.ok()) << started.error().message;
    speechDispatcher = new platform::Process(std::move(started).value());
  }

  static void TearDownTestSuite() {
    if (speechDispatcher != nullptr) {
      (void)speechDispatcher->killTree();
      (void)speechDispatcher->waitFor(std::chrono::seconds(10));
    }
    delete speechDispatcher;
    speechDispatcher = nullptr;
    delete folder;
    folder = nullptr;
  }

  static std::filesystem::path spokenFile() { return folder->path() / "spoken.txt"; }

  // The utterance file the helper would write.
  static std::filesystem::path utterance(const std::string &text) {
    static int count = 0;
    const auto file = folder->path() / ("utterance-" + std::to_string(++count) + ".txt");
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // The last line the module wrote: voice|rate|volume|text, rate and volume as the daemon's
  // -100..100 divided by 100.
  static std::string lastSpoken() {
    std::string text = readText(spokenFile());
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text.substr(text.find_last_of('\n') + 1);
  }

  static platform::TemporaryDirectory *folder;
  static platform::Process *speechDispatcher;
  std::ostringstream out_;
  std::ostringstream err_;
};

platform::TemporaryDirectory *SpeechDispatcherWorkerTest::folder = nullptr;
platform::Process *SpeechDispatcherWorkerTest::speechDispatcher = nullptr;

TEST_F(SpeechDispatcherWorkerTest, SpeaksToTheEndWithTheVoiceSpeedAndVolume) {
  struct Case {
    std::string voice;
    std::string language;
    int rate;
    int volume;
    double speed;
    std::string spoken;
  };
  const Case cases[] = {
      // By language: the daemon's German voice; the speed 1.5 is 37 on its scale, volume 80 is 60.
      {"", "de", 0, 80, 1.5, "Tovik Test Bernd|0.37|0.60|Guten Tag & <Freunde>, \"du\" 'da'"},
      // An explicit voice wins over the language; the base rate and the factor add up.
      {"Tovik Test Chloe", "de", -2, 100, 1.0, "Tovik Test Chloe|-0.20|1.00|Guten Tag & <Freunde>, \"du\" 'da'"},
  };
  for (const auto &c : cases) {
    WorkerParameters parameters;
    parameters.textFile = utterance("Guten Tag & <Freunde>, \"du\" 'da'");
    parameters.voiceName = c.voice;
    parameters.language = c.language;
    parameters.rate = c.rate;
    parameters.volume = c.volume;
    parameters.speed = c.speed;
    // runWorker returns once the daemon has reported the message's end.
    ASSERT_EQ(runWorker(
                  parameters, [] { return createSpeechDispatcherEngine(); }, out_, err_),
              0)
        << err_.str();
    EXPECT_EQ(lastSpoken(), c.spoken);
    EXPECT_FALSE(std::filesystem::exists(parameters.textFile));
  }

  WorkerParameters missing;
  missing.textFile = utterance("Hello");
  missing.voiceName = "No Such Voice";
  ASSERT_EQ(runWorker(
                missing, [] { return createSpeechDispatcherEngine(); }, out_, err_),
            0)
      << err_.str();
  EXPECT_NE(out_.str().find("Voice not found, using "), std::string::npos) << out_.str();
  EXPECT_EQ(lastSpoken(), "Tovik Test Alice|0.00|1.00|Hello");
}

TEST_F(SpeechDispatcherWorkerTest, TheWorkerListsTheDaemonsVoicesAndFallsBackToEspeakWithoutIt) {
  // In process (the tray's list) and through the worker (the helper's), the same choice.
  const auto names = [] {
    std::string joined;
    auto voices = listEnabledVoices();
    EXPECT_TRUE(voices.ok()) << (voices.ok() ? "" : voices.error().message);
    for (const auto &voice : voices.ok() ? voices.value() : std::vector<VoiceInfo>{}) {
      joined += voice.name + "\t" + (voice.languages.empty() ? "" : voice.languages.front()) + "\n";
    }
    return joined;
  };
  EXPECT_EQ(names(), "Tovik Test Alice\ten\nTovik Test Bernd\tde\nTovik Test Chloe\tfr\n");
  const auto listing = folder->path() / "voices.txt";
  const auto list = [&] {
    auto started = platform::startHiddenProcess({TOVIK_SPEECH_WORKER_BINARY, {"-ListVoices", pathToUtf8(listing)}, {}});
    EXPECT_TRUE(started.ok());
    return started.ok() ? started.value().wait() : -1;
  };
  ASSERT_EQ(list(), 0);
  EXPECT_EQ(readText(listing), "Tovik Test Alice\ten\nTovik Test Bernd\tde\nTovik Test Chloe\tfr\n");

  // No daemon at the address (and none started for a chosen one): espeak-ng's own voices.
  const std::string address = std::getenv("SPEECHD_ADDRESS");
  ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + pathToUtf8(folder->path() / "nobody.sock")).c_str(), 1);
  EXPECT_FALSE(createSpeechDispatcherEngine().ok());
  const int status = list();
  const std::string espeakInProcess = names();
  ::setenv("SPEECHD_ADDRESS", address.c_str(), 1);
  EXPECT_NE(espeakInProcess.find("\nEnglish (Great Britain)\ten"), std::string::npos) << espeakInProcess;
  EXPECT_EQ(espeakInProcess.find("Tovik Test"), std::string::npos);
  ASSERT_EQ(status, 0);
  const std::string espeakVoices = readText(listing);
  EXPECT_NE(espeakVoices.find("\nEnglish (Great Britain)\ten"), std::string::npos) << espeakVoices;
  EXPECT_EQ(espeakVoices.find("Tovik Test"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder->path() / "nobody.sock"));
}

TEST_F(SpeechDispatcherWorkerTest, ADaemonWithoutAnOutputModuleIsNotUsed) {
  // Only its built-in "dummy" module, which says that nothing is set up: espeak-ng speaks instead.
  const auto configuration = folder->path() / "no-module";
  std::filesystem::create_directories(configuration);
  std::ofstream(configuration / "speechd.conf") << "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n";
  const auto socket = configuration / "speechd.sock";
  auto started = startSpeechDispatcher(configuration, configuration, socket);
  ASSERT_TRUE(started.ok()) << started.error().message;
  const std::string address = std::getenv("SPEECHD_ADDRESS");
  ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + pathToUtf8(socket)).c_str(), 1);
  auto engine = createSpeechDispatcherEngine();
  ::setenv("SPEECHD_ADDRESS", address.c_str(), 1);
  (void)started.value().killTree();
  (void)started.value().wait();
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().message, "speech-dispatcher has no output module");
}

TEST_F(SpeechDispatcherWorkerTest, StoppingTheWorkerCancelsTheUtteranceInTheDaemon) {
  const auto pidFile = std::filesystem::path(pathToUtf8(spokenFile()) + ".pid");
  std::filesystem::remove(pidFile);
  const auto text = utterance("A long reply: keep talking");
  auto started = platform::startHiddenProcess({TOVIK_SPEECH_WORKER_BINARY, {"-TextFile", pathToUtf8(text)}, {}});
  ASSERT_TRUE(started.ok()) << started.error().message;
  platform::Process &worker = started.value();
  // The module is speaking; the worker, which lives while speech-dispatcher speaks, still runs.
  ASSERT_TRUE(eventually([&] { return !readText(pidFile).empty() || !worker.running(); }));
  ASSERT_TRUE(worker.running());
  EXPECT_EQ(lastSpoken(), "Tovik Test Alice|0.00|1.00|A long reply: keep talking");
  const auto speaking = std::stoll(readText(pidFile));
  ASSERT_TRUE(platform::processExists(speaking));

  // The helper's stop: SIGTERM. The worker cancels the message, waits for the daemon's word,
  // and ends by that signal as the espeak-ng worker does.
  ASSERT_TRUE(worker.terminate().ok());
  EXPECT_EQ(worker.wait(), 128 + SIGTERM);
  EXPECT_TRUE(eventually([&] { return !platform::processExists(speaking); }));
}

TEST(SpeechMarkup, MarksEachWordByItsByteOffsetAndEscapesMarkup) {
  EXPECT_EQ(speechMarkup("Hi <you> & \"me\"\n\tnow's"),
            "<speak><mark name=\"0\"/>Hi <mark name=\"3\"/>&lt;you&gt; <mark name=\"9\"/>&amp; "
            "<mark name=\"11\"/>&quot;me&quot;\n <mark name=\"17\"/>now&apos;s</speak>");
  EXPECT_EQ(speechMarkup("a\x01"
                         "b"),
            "<speak><mark name=\"0\"/>a <mark name=\"2\"/>b</speak>");
  EXPECT_EQ(speechMarkup("Grüße"), "<speak><mark name=\"0\"/>Grüße</speak>");
  EXPECT_EQ(speechMarkup(""), "<speak></speak>");
}

} // namespace
} // namespace tovik::speech
