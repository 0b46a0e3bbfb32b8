// The worker's progress file with a synthesiser that reports every word start through the
// back-end-neutral hook, as SAPI's word boundaries, espeak-ng's word events or
// speech-dispatcher's index marks do. Runs on every build, with no voice installed.
#include "platform/files.hpp"
#include "platform/temp_dir.hpp"
#include "speech_worker/worker.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovik::speech {
namespace {

class WordReportingEngine final : public SpeechEngine {
public:
  std::vector<VoiceInfo> voices() override { return {}; }
  Status selectVoice(const std::string & /*name*/) override { return {}; }
  std::string currentVoice() override { return "words"; }
  bool setRate(int /*rate*/, double /*speed*/) override { return true; }
  bool setVolume(int /*volume*/) override { return true; }
  Status speak(std::string_view text) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool wordStart =
          text[i] != ' ' && text[i] != '\r' && text[i] != '\n' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n');
      if (wordStart) {
        reportProgress(i);
      }
    }
    return {};
  }
};

std::vector<std::size_t> lines(const std::string &text) {
  std::vector<std::size_t> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(std::stoul(line));
  }
  return out;
}

TEST(WorkerProgress, WordStartsInUtf16UnitsOfTheFileTextEndingAtItsLength) {
  auto dir = platform::makeTemporaryDirectory("tovik-progress-test-");
  ASSERT_TRUE(dir.ok()) << dir.error().message;
  struct Case {
    std::string text;
    std::vector<std::size_t> expected;
  };
  // "é" and "日" are one unit each, "😀" two; CR LF is two units; a byte order mark is not
  // part of the text.
  const std::vector<Case> cases = {
      {"Hello there.\r\nSecond line.", {0, 6, 14, 21, 26}},
      {"\xEF\xBB\xBF"
       "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 ok",
       {0, 5, 8, 11, 13}},
  };
  for (const auto &c : cases) {
    const auto textFile = dir.value().path() / "tovik_sayvo_progress.txt";
    const auto progressFile = dir.value().path() / "tovik_sayvo_progress_words.txt";
    std::ofstream(textFile, std::ios::binary) << c.text;
    std::ofstream(progressFile, std::ios::binary).close();
    WorkerParameters parameters;
    parameters.textFile = textFile;
    parameters.progressFile = progressFile;
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runWorker(
                  parameters,
                  []() -> Result<std::unique_ptr<SpeechEngine>> {
                    return std::unique_ptr<SpeechEngine>(std::make_unique<WordReportingEngine>());
                  },
                  out, err),
              0)
        << err.str();
    auto written = platform::readFilePrefix(progressFile, 4096);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(lines(written.value()), c.expected) << c.text;
  }
}

} // namespace
} // namespace tovik::speech
