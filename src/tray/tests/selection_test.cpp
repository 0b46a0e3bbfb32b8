#include "platform/temp_dir.hpp"
#include "tray/language_menu.hpp"
#include "tray/voice_selection.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovik::tray {
namespace {

std::string readAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const std::filesystem::path &file, const std::string &content) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

bool onlyFilesLeft(const std::filesystem::path &folder, std::size_t count) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator())) == count;
}

TEST(VoiceChoices, PreferenceWordsFirstThenListingOrderUpToThree) {
  struct Case {
    std::vector<std::string> installed;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"Microsoft David Desktop", "Microsoft Hazel Desktop", "Microsoft Zira Desktop", "Microsoft Mark",
        "Microsoft Susan"},
       {"Microsoft Zira Desktop", "Microsoft David Desktop", "Microsoft Mark"}},
      {{"Microsoft Hazel Desktop", "Microsoft Susan"}, {"Microsoft Hazel Desktop", "Microsoft Susan"}},
      {{"Microsoft Zira Desktop", "microsoft zira desktop", " Microsoft Hazel "},
       {"Microsoft Zira Desktop", "Microsoft Hazel"}},
      {{"", "  ", "English (America)", "German", "French", "Italian"}, {"English (America)", "German", "French"}},
      {{}, {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(chooseVoiceChoices(c.installed), c.expected);
  }
}

TEST(VoiceSelection, StoredTrimmedReplacedWholeAndDeletedForSystemDefault) {
  auto folder = platform::makeTemporaryDirectory("tovik-tray-voice-");
  ASSERT_TRUE(folder.ok());
  const auto file = folder.value().path() / "voice-selection.txt";

  EXPECT_EQ(currentVoiceSelection(file), "");
  ASSERT_TRUE(saveVoiceSelection(file, "  Microsoft Zira Desktop \n").ok());
  EXPECT_EQ(readAll(file), "Microsoft Zira Desktop");
  EXPECT_EQ(currentVoiceSelection(file), "Microsoft Zira Desktop");
  EXPECT_TRUE(onlyFilesLeft(folder.value().path(), 1)) << "no temporary file left beside it";

  write(file, "\t English (Great Britain) \r\n");
  EXPECT_EQ(currentVoiceSelection(file), "English (Great Britain)");

  ASSERT_TRUE(saveVoiceSelection(file, "").ok());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(saveVoiceSelection(file, "   ").ok()) << "already gone counts as done";
}

TEST(VoiceSelection, FailedSaveKeepsTheOldChoice) {
  auto folder = platform::makeTemporaryDirectory("tovik-tray-voice-");
  ASSERT_TRUE(folder.ok());
  const auto file = folder.value().path() / "voice-selection.txt";
  ASSERT_TRUE(saveVoiceSelection(file, "German").ok());
  // A folder where the replacement would go: the rename cannot replace it.
  const auto blocked = folder.value().path() / "blocked" / "voice-selection.txt";
  std::filesystem::create_directories(blocked);
  EXPECT_FALSE(saveVoiceSelection(blocked, "French").ok());
  EXPECT_EQ(currentVoiceSelection(file), "German");
  EXPECT_TRUE(onlyFilesLeft(blocked.parent_path(), 1));
}

TEST(LanguageSelection, ReadsTableCodesAndFallsBackToEnglish) {
  auto folder = platform::makeTemporaryDirectory("tovik-tray-language-");
  ASSERT_TRUE(folder.ok());
  const auto file = folder.value().path() / "language-selection.txt";
  EXPECT_EQ(currentLanguageSelection(file), "en") << "missing";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FR\n", "fr"}, {" de \r\n", "de"}, {"auto\n", "auto"}, {"xx\n", "en"}, {"", "en"}};
  for (const auto &[content, expected] : cases) {
    write(file, content);
    EXPECT_EQ(currentLanguageSelection(file), expected) << content;
  }
}

TEST(LanguageSelection, SavesTableCodesWithLfAndRefusesOthers) {
  auto folder = platform::makeTemporaryDirectory("tovik-tray-language-");
  ASSERT_TRUE(folder.ok());
  const auto file = folder.value().path() / "language-selection.txt";
  for (const auto &entry : kLanguageTable) {
    ASSERT_TRUE(saveLanguageSelection(file, entry.code).ok()) << entry.code;
    EXPECT_EQ(readAll(file), std::string(entry.code) + "\n");
  }
  EXPECT_TRUE(onlyFilesLeft(folder.value().path(), 1));
  for (std::string_view refused : {"xx", "EN", "", "auto "}) {
    Status saved = saveLanguageSelection(file, refused);
    ASSERT_FALSE(saved.ok()) << refused;
    EXPECT_EQ(saved.error().message, "unsupported speech language \"" + std::string(refused) + "\"");
    EXPECT_EQ(readAll(file), "tr\n");
  }
}

} // namespace
} // namespace tovik::tray
