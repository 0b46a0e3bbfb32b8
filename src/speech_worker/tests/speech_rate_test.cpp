// The reading speed's one mapping, run by both builds: the Windows worker applies the SAPI
// column, the Linux worker the espeak-ng column, or speech-dispatcher's when the desktop has it.
#include "speech_worker/speech_rate.hpp"
#include "speech_worker/worker.hpp"

#include <gtest/gtest.h>

namespace tovik::speech {
namespace {

TEST(SpeechRate, TheUsersFactorInEachSynthesisersUnit) {
  struct Case {
    int baseRate;
    double speed;
    int sapi;
    int wordsPerMinute;
    int speechDispatcher;
  };
  const Case cases[] = {
      {0, 0.75, -3, 131, -26},
      {0, 1.0, 0, 175, 0},
      {0, 1.25, 2, 219, 20},
      {0, 1.5, 4, 263, 37},
      {0, 1.75, 5, 306, 51},
      {0, 2.0, 6, 350, 63},
      {0, 3.0, 10, 450, 100},
      {0, 0.5, -6, 88, -63},
      {-2, 1.0, -2, 140, -20},
      {-2, 1.5, 2, 211, 17},
      // SAPI's, espeak-ng's and speech-dispatcher's fastest cap the sum, their slowest floor it.
      {5, 2.0, 10, 450, 100},
      {-10, 0.75, -10, 80, -100},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sapiRate(c.baseRate, c.speed), c.sapi) << c.baseRate << " x" << c.speed;
    EXPECT_EQ(espeakWordsPerMinute(c.baseRate, c.speed), c.wordsPerMinute) << c.baseRate << " x" << c.speed;
    EXPECT_EQ(speechDispatcherRate(c.baseRate, c.speed), c.speechDispatcher) << c.baseRate << " x" << c.speed;
  }
}

TEST(SpeechRate, TheSpeedArgumentRoundTrips) {
  for (const double speed : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0}) {
    const auto parsed = parseSpeed(speedArgument(speed));
    ASSERT_TRUE(parsed.has_value()) << speedArgument(speed);
    EXPECT_DOUBLE_EQ(*parsed, speed);
  }
  EXPECT_EQ(speedArgument(1.5), "1.5");
  EXPECT_EQ(speedArgument(2.0), "2");
  EXPECT_EQ(speedArgument(0.75), "0.75");
  for (const char *bad : {"", "fast", "0.49", "3.01", "1,5", "1.5x", "nan", "-1", "1e0"}) {
    EXPECT_FALSE(parseSpeed(bad).has_value()) << bad;
  }
}

TEST(SpeechRate, TheWorkerTakesSpeedAndVoiceListParameters) {
  auto parsed = parseWorkerParameters({"-TextFile", "t.txt", "-Rate", "-2", "-Speed", "1.5"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_DOUBLE_EQ(parsed.value().speed, 1.5);
  EXPECT_EQ(parsed.value().rate, -2);
  EXPECT_DOUBLE_EQ(parseWorkerParameters({"-TextFile", "t.txt"}).value().speed, 1.0);
  EXPECT_FALSE(parseWorkerParameters({"-TextFile", "t.txt", "-Speed", "9"}).ok());
  auto listing = parseWorkerParameters({"-ListVoices", "voices.txt"});
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  EXPECT_FALSE(listing.value().voiceListFile.empty());
}

} // namespace
} // namespace tovik::speech
