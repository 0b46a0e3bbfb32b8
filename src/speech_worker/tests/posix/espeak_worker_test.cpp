// The worker's steps with the real espeak-ng synthesiser, rendering into memory so that
// no sound device is needed.
#include "common/paths.hpp"
#include "platform/files.hpp"
#include "platform/temp_dir.hpp"
#include "speech_worker/posix/espeak_engine.hpp"
#include "speech_worker/worker.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovik::speech {
namespace {

class EspeakWorkerTest : public testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-worker-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    dir_ = std::move(made).value();
  }

  // Runs the worker on `text`; the voice that spoke is left in spokenBy_.
  int run(const std::string &text, const std::string &voice, const std::string &language,
          const std::filesystem::path &progressFile = {}) {
    WorkerParameters parameters;
    parameters.textFile = dir_.path() / "tovik_sayvo_test.txt";
    parameters.progressFile = progressFile;
    std::ofstream(parameters.textFile, std::ios::binary) << text;
    parameters.voiceName = voice;
    parameters.language = language;
    samples_ = 0;
    const int status = runWorker(
        parameters,
        [this]() -> Result<std::unique_ptr<SpeechEngine>> {
          auto engine = createEspeakEngine([this](std::size_t count) { samples_ += count; });
          if (!engine) {
            return engine;
          }
          return std::unique_ptr<SpeechEngine>(std::make_unique<Recording>(std::move(engine).value(), spokenBy_));
        },
        out_, err_);
    fileLeft_ = std::filesystem::exists(parameters.textFile);
    return status;
  }

  // Passes everything through and remembers which voice was speaking.
  class Recording final : public SpeechEngine {
  public:
    Recording(std::unique_ptr<SpeechEngine> inner, std::string &spokenBy)
        : inner_(std::move(inner)), spokenBy_(spokenBy) {}
    std::vector<VoiceInfo> voices() override { return inner_->voices(); }
    Status selectVoice(const std::string &name) override { return inner_->selectVoice(name); }
    std::string currentVoice() override { return inner_->currentVoice(); }
    bool setRate(int rate, double speed) override { return inner_->setRate(rate, speed); }
    bool setVolume(int volume) override { return inner_->setVolume(volume); }
    Status speak(std::string_view text) override {
      spokenBy_ = inner_->currentVoice();
      inner_->onProgress([this](std::size_t byte) { reportProgress(byte); });
      return inner_->speak(text);
    }

  private:
    std::unique_ptr<SpeechEngine> inner_;
    std::string &spokenBy_;
  };

  platform::TemporaryDirectory dir_;
  std::size_t samples_ = 0;
  std::string spokenBy_;
  bool fileLeft_ = true;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(EspeakWorkerTest, SpeaksTheFileThenDeletesIt) {
  EXPECT_EQ(run("Hello from the helper.\r\nSecond line.", "", "en"), 0) << err_.str();
  EXPECT_GT(samples_, 1000U);
  EXPECT_FALSE(fileLeft_);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(EspeakWorkerTest, ALanguageWithoutAVoiceNamePicksAVoiceOfThatLanguage) {
  ASSERT_EQ(run("Guten Tag", "", "DE"), 0) << err_.str();
  EXPECT_EQ(spokenBy_, "German");
  ASSERT_EQ(run("Bonjour", "", "fr"), 0);
  EXPECT_NE(spokenBy_.find("French"), std::string::npos) << spokenBy_;
  // English, "auto" and no language keep the default voice.
  for (const char *language : {"en", "auto", ""}) {
    ASSERT_EQ(run("Hello", "", language), 0);
    EXPECT_EQ(spokenBy_, "English (Great Britain)") << language;
  }
}

TEST_F(EspeakWorkerTest, AnExplicitVoiceWinsAndAMissingOneFallsBackWithAMessage) {
  ASSERT_EQ(run("Hola", "Spanish (Spain)", "de"), 0);
  EXPECT_EQ(spokenBy_, "Spanish (Spain)");
  ASSERT_EQ(run("Hello", "No Such Voice", "de"), 0);
  EXPECT_EQ(out_.str(), "Voice not found, using espeak-ng default voice: No Such Voice\n");
  EXPECT_EQ(spokenBy_, "English (Great Britain)");
  EXPECT_FALSE(fileLeft_);
}

TEST_F(EspeakWorkerTest, WhiteSpaceIsNotSpokenAndAMissingFileFails) {
  EXPECT_EQ(run(" \r\n\t ", "", "en"), 0);
  EXPECT_EQ(samples_, 0U);
  EXPECT_FALSE(fileLeft_);

  WorkerParameters missing;
  missing.textFile = dir_.path() / "gone.txt";
  EXPECT_EQ(runWorker(
                missing, [] { return createEspeakEngine([](std::size_t) {}); }, out_, err_),
            1);
  EXPECT_NE(err_.str().find("speech_worker: "), std::string::npos);
}

// The offsets the worker writes while espeak-ng renders `text`.
std::vector<std::size_t> progressOf(const std::string &record) {
  std::vector<std::size_t> out;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);) {
    out.push_back(std::stoul(line));
  }
  return out;
}

TEST_F(EspeakWorkerTest, WordEventsGiveRisingOffsetsThatEndAtTheTextsLength) {
  struct Case {
    std::string text;
    std::size_t utf16Length;
    // The words espeak-ng names (it passes over some short ones: "the"); empty: only
    // checked to rise and end right.
    std::vector<std::size_t> wordStarts;
  };
  const std::vector<Case> cases = {
      {"Hello from the helper.\r\nSecond line here.", 41, {0, 6, 15, 24, 31, 36, 41}},
      // é is one unit, 日本 two, the emoji a surrogate pair.
      {"Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e, \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 done.",
       30,
       {}},
  };
  for (const auto &c : cases) {
    const auto progressFile = dir_.path() / "progress.txt";
    std::ofstream(progressFile, std::ios::binary).close();
    ASSERT_EQ(run(c.text, "", "en", progressFile), 0) << err_.str();
    const auto read = platform::readFilePrefix(progressFile, 4096);
    ASSERT_TRUE(read.ok());
    const std::string &record = read.value();
    const auto offsets = progressOf(record);
    ASSERT_GE(offsets.size(), 3U) << record;
    EXPECT_EQ(offsets.back(), c.utf16Length) << record;
    for (std::size_t i = 1; i < offsets.size(); ++i) {
      EXPECT_LT(offsets[i - 1], offsets[i]) << record;
    }
    if (!c.wordStarts.empty()) {
      EXPECT_EQ(offsets, c.wordStarts) << record;
    }
  }
}

TEST(EspeakRate, MapsTheVoiceRateRangeOntoWordsPerMinute) {
  EXPECT_EQ(espeakWordsPerMinute(0), 175);
  EXPECT_EQ(espeakWordsPerMinute(10), 450); // three times normal, capped at espeak-ng's fastest
  EXPECT_EQ(espeakWordsPerMinute(-10), 80); // a third of normal, raised to espeak-ng's slowest
  EXPECT_LT(espeakWordsPerMinute(-3), espeakWordsPerMinute(-2));
  EXPECT_LT(espeakWordsPerMinute(2), espeakWordsPerMinute(3));
}

} // namespace
} // namespace tovik::speech
