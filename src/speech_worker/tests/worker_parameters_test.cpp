#include "common/paths.hpp"
#include "speech_worker/worker.hpp"

#include <gtest/gtest.h>

namespace tovik::speech {
namespace {

TEST(WorkerParameters, ReadsTheFiveNamedParametersInAnyCase) {
  auto parsed = parseWorkerParameters({"-TextFile", "C:\\t\\a b.txt", "-voicename", "Microsoft Zira Desktop",
                                       "-LANGUAGE", "de", "-Rate", "-3", "-Volume", "80"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(pathToUtf8(parsed.value().textFile), "C:\\t\\a b.txt");
  EXPECT_EQ(parsed.value().voiceName, "Microsoft Zira Desktop");
  EXPECT_EQ(parsed.value().language, "de");
  EXPECT_EQ(parsed.value().rate, -3);
  EXPECT_EQ(parsed.value().volume, 80);
  EXPECT_TRUE(parsed.value().progressFile.empty());
  auto withProgress = parseWorkerParameters({"-TextFile", "t.txt", "-progressFile", "p.txt"});
  ASSERT_TRUE(withProgress.ok()) << withProgress.error().message;
  EXPECT_EQ(pathToUtf8(withProgress.value().progressFile), "p.txt");
}

TEST(WorkerParameters, DefaultsAndEmptyValues) {
  auto parsed = parseWorkerParameters({"-TextFile", "t.txt", "-VoiceName", "", "-Language", ""});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().voiceName, "");
  EXPECT_EQ(parsed.value().rate, 0);
  EXPECT_EQ(parsed.value().volume, 100);
}

TEST(WorkerParameters, RefusesWhatCannotBeBound) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"-VoiceName", "x"},
      {"-TextFile"},
      {"-TextFile", "t.txt", "-Rate", "fast"},
      {"-TextFile", "t.txt", "-Volume", "1.5"},
      {"-TextFile", "t.txt", "-Pitch", "3"},
  };
  for (const auto &arguments : bad) {
    EXPECT_FALSE(parseWorkerParameters(arguments).ok()) << testing::PrintToString(arguments);
  }
}

} // namespace
} // namespace tovik::speech
