// The helper's temporary files: names that carry their maker, and the start-up sweep that
// removes only the files of makers that are gone.
#include "helper/speech_files.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tovik::helper {
namespace {

namespace fs = std::filesystem;

TEST(SpeechFiles, OnlyFilesOfTheExactPatternWhoseMakerIsGoneAreRemoved) {
  auto dir = platform::makeTemporaryDirectory("tovik-speech-files-").value();
  const std::string hex = "0123456789abcdef";
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"tovik_dictation_100-" + hex + ".wav", true},
      {"tovik_sayvo_100-" + hex + ".txt", true},
      {"tovik_dictation_200-" + hex + ".wav", false}, // its maker still runs
      {"tovik_sayvo_200-" + hex + ".txt", false},
      {"tovik_dictation_" + hex + ".wav", false},          // no maker in the name
      {"tovik_dictation_100-FEDCBA9876543210.wav", false}, // upper case (a distinct name where case is ignored)
      {"tovik_dictation_100-" + hex + ".txt", false},      // the other kind's extension
      {"tovik_sayvo_100-" + hex.substr(1) + ".txt", false},
      {"tovik_sayvo_-100-" + hex + ".txt", false},
      {"tovik_sayvo_0-" + hex + ".txt", false},
      {"tovik_sayvo_100-" + hex + ".txt.partial", false},
      {"x_tovik_sayvo_100-" + hex + ".txt", false},
  };
  for (const auto &c : cases) {
    std::ofstream(dir.path() / c.name, std::ios::binary) << "reply text";
  }
  fs::create_directory(dir.path() / ("tovik_sayvo_100-fedcba9876543210.txt"));
  const std::string own =
      speechFilePrefix(kUtteranceFilePrefix) + "0123456789abcdef" + std::string(kUtteranceFileExtension);
  EXPECT_EQ(own.rfind("tovik_sayvo_" + std::to_string(platform::currentProcessId()) + "-", 0), 0U) << own;
  std::ofstream(dir.path() / own, std::ios::binary) << "reply text";

  const auto running = [](std::int64_t id) { return id == 200 || id == platform::currentProcessId(); };
  EXPECT_EQ(removeStaleSpeechFiles(dir.path(), running), 2U);
  for (const auto &c : cases) {
    EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / ("tovik_sayvo_100-fedcba9876543210.txt")));
  EXPECT_TRUE(fs::exists(dir.path() / own));

  // Its maker gone, the name this process writes is recognised as the helper's own.
  EXPECT_EQ(removeStaleSpeechFiles(dir.path(), [](std::int64_t id) { return id == 200; }), 1U);
  EXPECT_FALSE(fs::exists(dir.path() / own));
}

TEST(SpeechFiles, AProcessExistsWhileItRunsAndNotAfter) {
  EXPECT_TRUE(platform::processExists(platform::currentProcessId()));
  EXPECT_FALSE(platform::processExists(0));
  EXPECT_FALSE(platform::processExists(-1));
}

} // namespace
} // namespace tovik::helper
