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

// One rule for SAPI's and espeak-ng's lists: the language's voices, then English, then the rest;
// the preference words lead within each group.
TEST(VoiceChoices, LanguageThenEnglishThenTheRestUpToThree) {
  struct Case {
    const char *what;
    std::vector<speech::VoiceInfo> installed;
    std::string language;
    std::vector<std::string> expected;
  };
  const speech::VoiceInfo david{"Microsoft David Desktop", {"en"}};
  const speech::VoiceInfo hazel{"Microsoft Hazel Desktop", {"en"}};
  const speech::VoiceInfo zira{"Microsoft Zira Desktop", {"en"}};
  const speech::VoiceInfo mark{"Microsoft Mark", {"en"}};
  const speech::VoiceInfo susan{"Microsoft Susan", {"en"}};
  const speech::VoiceInfo hedda{"Microsoft Hedda Desktop", {"de"}};
  const speech::VoiceInfo katja{"Microsoft Katja", {"de"}};
  const speech::VoiceInfo hortense{"Microsoft Hortense Desktop", {"fr"}};
  // espeak-ng's list as it comes: alphabetical by language, some voices several languages.
  const speech::VoiceInfo afrikaans{"Afrikaans", {"af"}};
  const speech::VoiceInfo arabic{"Arabic", {"ar"}};
  const speech::VoiceInfo english{"English (Great Britain)", {"en"}};
  const speech::VoiceInfo american{"English (America)", {"en"}};
  const speech::VoiceInfo german{"German", {"de"}};
  const speech::VoiceInfo french{"French (France)", {"fr"}};
  const speech::VoiceInfo swiss{"French (Switzerland)", {"fr", "de"}};
  const std::vector<Case> cases = {
      {"English: the preference words first",
       {david, hazel, zira, mark, susan},
       "en",
       {"Microsoft Zira Desktop", "Microsoft David Desktop", "Microsoft Mark"}},
      {"no preferred names: listing order", {hazel, susan}, "en", {"Microsoft Hazel Desktop", "Microsoft Susan"}},
      {"the same voice twice, blanks around",
       {zira, {"microsoft zira desktop", {"en"}}, {" Microsoft Hazel ", {"en"}}},
       "en",
       {"Microsoft Zira Desktop", "Microsoft Hazel"}},
      {"German on Windows: German, then English",
       {david, hedda, zira, hortense, katja},
       "de",
       {"Microsoft Hedda Desktop", "Microsoft Katja", "Microsoft Zira Desktop"}},
      {"French with one French voice",
       {david, hortense, zira, hedda},
       "fr",
       {"Microsoft Hortense Desktop", "Microsoft Zira Desktop", "Microsoft David Desktop"}},
      {"espeak-ng, English",
       {afrikaans, arabic, english, american, german},
       "en",
       {"English (Great Britain)", "English (America)", "Afrikaans"}},
      {"espeak-ng, German: a voice of several languages counts",
       {afrikaans, english, german, french, swiss},
       "de",
       {"German", "French (Switzerland)", "English (Great Britain)"}},
      {"a language nothing speaks: English first",
       {afrikaans, arabic, german, american},
       "ja",
       {"English (America)", "Afrikaans", "Arabic"}},
      {"no language known: listing order",
       {{"", {}}, {"  ", {}}, {"Voice A", {}}, {"Voice B", {}}, {"Voice C", {}}, {"Voice D", {}}},
       "en",
       {"Voice A", "Voice B", "Voice C"}},
      {"nothing installed", {}, "en", {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(chooseVoiceChoices(c.installed, c.language), c.expected) << c.what;
  }
}

TEST(VoiceChoices, AutomaticFollowsTheDesktopLanguage) {
  struct Case {
    const char *selection;
    const char *locale;
    const char *expected;
  };
  const Case cases[] = {
      {"fr", "de_DE.UTF-8", "fr"},
      {"auto", "de_DE.UTF-8", "de"},
      {"auto", "pt-BR", "pt"},
      {"auto", "ja", "ja"},
      {"auto", "sr_RS@latin", "sr"},
      {"auto", "C.UTF-8", "en"},
      {"auto", "POSIX", "en"},
      {"auto", "", "en"},
      {"en", "", "en"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(voiceMenuLanguage(c.selection, c.locale), c.expected) << c.selection << " " << c.locale;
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
