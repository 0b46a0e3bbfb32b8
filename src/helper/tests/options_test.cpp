#include "common/build_info.hpp"
#include "helper/options.hpp"

#include <gtest/gtest.h>

namespace tovik::helper {
namespace {

TEST(Options, DefaultsAndEveryOption) {
  const auto defaults = parseCommandLine("ai_sayvo_server", {});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->port, 5055);
  EXPECT_EQ(defaults.options->voice, "");
  EXPECT_EQ(defaults.options->rate, 0);
  EXPECT_EQ(defaults.options->volume, 100);
  EXPECT_EQ(defaults.options->whisperModel, "base.en");
  EXPECT_EQ(defaults.options->whisperDevice, "cpu");
  EXPECT_EQ(defaults.options->whisperComputeType, "int8");
  EXPECT_FALSE(defaults.options->prepareModel);

  const auto all = parseCommandLine("ai_sayvo_server", {"--port", "6000", "--voice", "Microsoft Zira Desktop",
                                                        "--rate=-2", "--volume", " 80 ", "--whisper-model", "base",
                                                        "--whisper-device=cuda", "--whisper-compute-type", "float16"});
  ASSERT_TRUE(all.options) << all.standardError;
  EXPECT_EQ(all.options->port, 6000);
  EXPECT_EQ(all.options->voice, "Microsoft Zira Desktop");
  EXPECT_EQ(all.options->rate, -2);
  EXPECT_EQ(all.options->volume, 80);
  EXPECT_EQ(all.options->whisperModel, "base");
  EXPECT_EQ(all.options->whisperDevice, "cuda");
  EXPECT_EQ(all.options->whisperComputeType, "float16");
  EXPECT_FALSE(all.options->prepareModel);

  for (const char *name : {"base", "base.en"}) {
    const auto prepare = parseCommandLine("ai_sayvo_server", {"--prepare-model", name});
    ASSERT_TRUE(prepare.options) << prepare.standardError;
    EXPECT_EQ(prepare.options->prepareModel, name);
  }
}

TEST(Options, MisuseEndsWithStatusTwoAndUsageOnStandardError) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"--port", "abc"},
      {"--rate", "1.5"},
      {"--port"},
      {"--volume", "--port"},
      {"-p", "1"},
      {"extra"},
      {"--prepare-model", "small"},
      {"--prepare-model=BASE"},
      {"--prepare-model"},
  };
  for (const auto &arguments : bad) {
    const auto parsed = parseCommandLine("ai_sayvo_server", arguments);
    EXPECT_FALSE(parsed.options) << testing::PrintToString(arguments);
    EXPECT_EQ(parsed.exitStatus, 2);
    EXPECT_EQ(parsed.standardError.rfind("usage: ai_sayvo_server [-h] [--port PORT]", 0), 0U) << parsed.standardError;
    EXPECT_NE(parsed.standardError.find("ai_sayvo_server: error: "), std::string::npos);
  }
}

TEST(Options, HelpPrintsUsageAndDescriptionAndEndsWithZero) {
  for (const char *flag : {"-h", "--help"}) {
    const auto parsed = parseCommandLine("ai_sayvo_server", {"--port", "1", flag, "--bogus"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitStatus, 0);
    EXPECT_EQ(parsed.standardOutput.rfind("usage: ai_sayvo_server", 0), 0U);
    EXPECT_NE(parsed.standardOutput.find("\nAI Sayvo v" + std::string(kVersionText) + "\n"), std::string::npos);
    EXPECT_NE(parsed.standardOutput.find("--whisper-compute-type WHISPER_COMPUTE_TYPE"), std::string::npos);
  }
}

} // namespace
} // namespace tovik::helper
