#include "helper/transcription.hpp"
#include "platform/temp_dir.hpp"
#include "support.hpp"
#include "test_backend.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tovik::helper {
namespace {

using testing_support::TestBackend;
using testing_support::TestModel;

class TranscriptionTest : public testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-transcription-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    dir_ = std::move(made).value();
    wav_ = dir_.path() / "a.wav";
    std::ofstream(wav_, std::ios::binary) << "RIFF";
    config_.modelRoot = dir_.path() / "whisper-models";
  }

  platform::TemporaryDirectory dir_;
  std::filesystem::path wav_;
  DictationSettings config_;
  std::ostringstream out_;
  std::ostringstream err_;
  Log log_{out_, err_};
};

TEST_F(TranscriptionTest, LanguageChoosesTheModelAndEachModelLoadsOnce) {
  TestBackend backend;
  Transcriber transcriber(backend, config_, log_);
  const std::pair<std::string, std::string> cases[] = {
      {"en", "base.en"}, {"xx", "base.en"}, {"de", "base"}, {"auto", "base"}, {"ja", "base"}};
  for (const auto &[language, model] : cases) {
    const auto outcome = transcriber.transcribe(wav_, language);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.text, "hello world");
    EXPECT_EQ(backend.requests.back().substr(0, backend.requests.back().find('|')), model) << language;
  }
  // Two languages, two models; later dictations create nothing.
  EXPECT_EQ(backend.created.load(), 2);
  EXPECT_EQ(transcriber.loadedModels(), 2U);
  EXPECT_EQ(backend.requests.front(), "base.en|cpu|int8|" + config_.modelRoot.generic_string());
  EXPECT_NE(out_.str().find("] Loading Whisper model: base.en\n"), std::string::npos);
  EXPECT_NE(out_.str().find("] Loading Whisper model: base\n"), std::string::npos);
}

TEST_F(TranscriptionTest, AutoLetsTheModelDetectTheLanguage) {
  TestBackend backend;
  Transcriber transcriber(backend, config_, log_);
  ASSERT_TRUE(transcriber.transcribe(wav_, "auto").ok);
  ASSERT_TRUE(transcriber.transcribe(wav_, "fr").ok);
  ASSERT_TRUE(transcriber.transcribe(wav_, "bogus").ok);
  // Only the multilingual model was asked twice: once to detect, once for French.
  EXPECT_EQ(backend.created.load(), 2);
}

TEST_F(TranscriptionTest, ConcurrentFirstUseWaitsAndSharesOneModel) {
  TestBackend backend;
  Transcriber transcriber(backend, config_, log_);
  backend.creation.close();
  TranscriptionOutcome first;
  TranscriptionOutcome second;
  std::thread a([&] { first = transcriber.transcribe(wav_, "de"); });
  ASSERT_TRUE(testing_support::waitUntil([&] { return backend.creating.load() == 1; }, std::chrono::seconds(10)));
  // The other language waits too: creation and lookup share one lock.
  std::thread b([&] { second = transcriber.transcribe(wav_, "de"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(backend.creating.load(), 1);
  backend.creation.open();
  a.join();
  b.join();
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(backend.created.load(), 1);
}

TEST_F(TranscriptionTest, RecognitionRunsOutsideTheLock) {
  TestBackend backend;
  Transcriber transcriber(backend, config_, log_);
  ASSERT_TRUE(transcriber.transcribe(wav_, "en").ok);
  backend.recognition.close();
  std::thread slow([&] { (void)transcriber.transcribe(wav_, "en"); });
  ASSERT_TRUE(testing_support::waitUntil([&] { return backend.recognizing.load() == 1; }, std::chrono::seconds(10)));
  // While that one recognises, another can still load its model and start.
  std::thread other([&] { (void)transcriber.transcribe(wav_, "de"); });
  EXPECT_TRUE(testing_support::waitUntil([&] { return backend.recognizing.load() == 2; }, std::chrono::seconds(10)));
  backend.recognition.open();
  slow.join();
  other.join();
  EXPECT_EQ(transcriber.loadedModels(), 2U);
}

TEST_F(TranscriptionTest, APreloadedModelServesTheFirstDictationAndLetsTheOthersGo) {
  TestBackend backend;
  Transcriber transcriber(backend, config_, log_);
  ASSERT_TRUE(transcriber.preload("base.en").ok());
  ASSERT_TRUE(transcriber.preload("base.en").ok());
  EXPECT_EQ(backend.created.load(), 1);
  ASSERT_TRUE(transcriber.transcribe(wav_, "en").ok);
  EXPECT_EQ(backend.created.load(), 1); // the first dictation loaded nothing

  ASSERT_TRUE(transcriber.transcribe(wav_, "de").ok);
  EXPECT_EQ(transcriber.loadedModels(), 2U);
  // The stored language became German: English's model goes, German's is already there.
  ASSERT_TRUE(transcriber.preload("base").ok());
  EXPECT_EQ(transcriber.loadedModels(), 1U);
  EXPECT_EQ(backend.created.load(), 2);
  ASSERT_TRUE(transcriber.transcribe(wav_, "en").ok);
  EXPECT_EQ(backend.created.load(), 3);

  TestBackend damaged;
  damaged.failNextCreation = true;
  Transcriber failing(damaged, config_, log_);
  const Status failed = failing.preload("base.en");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "the speech model could not be loaded: model files damaged");
  EXPECT_EQ(failing.loadedModels(), 0U);
  EXPECT_TRUE(failing.transcribe(wav_, "en").ok); // the first dictation tries again
}

TEST_F(TranscriptionTest, SegmentsAreTrimmedAndJoinedWithOneSpace) {
  EXPECT_EQ(joinSegments({" Hello", "world. ", "", "  Again "}), "Hello world.  Again");
  EXPECT_EQ(joinSegments({}), "");
  EXPECT_EQ(joinSegments({"  ", ""}), "");
}

TEST_F(TranscriptionTest, FailuresAreReportedAndAFailedModelIsTriedAgain) {
  TestBackend backend;
  Transcriber transcriber(backend, config_, log_);
  backend.failNextCreation = true;
  auto failed = transcriber.transcribe(wav_, "en");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "Whisper transcription failed: model files damaged");
  EXPECT_EQ(transcriber.loadedModels(), 0U);
  EXPECT_TRUE(transcriber.transcribe(wav_, "en").ok);
  EXPECT_EQ(backend.created.load(), 2);

  TestBackend undecodable(std::vector<std::string>{});
  Transcriber broken(undecodable, config_, log_);
  auto bad = broken.transcribe(wav_, "en");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error.rfind("Whisper transcription failed: ", 0), 0U) << bad.error;
  EXPECT_TRUE(bad.text.empty());
}

} // namespace
} // namespace tovik::helper
