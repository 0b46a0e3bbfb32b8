#include "installation/path_rules.hpp"

#include <gtest/gtest.h>

namespace tovik::installation {
namespace {

TEST(PathRules, InsideFolderComparesWholeComponents) {
  struct Case {
    const char *path;
    const char *folder;
    bool ignoreCase;
    bool inside;
  };
  const Case cases[] = {
      {"/home/a/.local/share/Tovik-AI-Sayvo/ai_sayvo_server", "/home/a/.local/share/Tovik-AI-Sayvo", false, true},
      {"/home/a/.local/share/Tovik-AI-Sayvo/lib/x/y", "/home/a/.local/share/Tovik-AI-Sayvo/", false, true},
      // The prefix test of a plain string would take these for ours.
      {"/home/a/.local/share/Tovik-AI-Sayvo-old/ai_sayvo_server", "/home/a/.local/share/Tovik-AI-Sayvo", false, false},
      {"/home/a/.local/share/Tovik-AI-Sayvo.previous-1a2b/x", "/home/a/.local/share/Tovik-AI-Sayvo", false, false},
      {"/home/a/.local/share/Tovik-AI-Sayvo", "/home/a/.local/share/Tovik-AI-Sayvo", false, false},
      {"/home/a/.local/share/Tovik-AI-Sayvo/../other/x", "/home/a/.local/share/Tovik-AI-Sayvo", false, false},
      {"/home/a/.local/share/tovik-ai-sayvo/x", "/home/a/.local/share/Tovik-AI-Sayvo", false, false},
      {"/home/a/.local/share/tovik-ai-sayvo/x", "/home/a/.local/share/Tovik-AI-Sayvo", true, true},
      {"/home/a/.local/share/tovik-ai-sayvo-old/x", "/home/a/.local/share/Tovik-AI-Sayvo", true, false},
      {"/usr/bin/python3", "/home/a/.local/share/Tovik-AI-Sayvo", true, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isInsideFolder(c.path, c.folder, c.ignoreCase), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(PathRules, SetupPageTakesOnlyHttpsOrTheExtensionsPage) {
  struct Case {
    const char *content;
    std::optional<std::string> page;
  };
  const Case cases[] = {
      {"chrome://extensions/\r\n", "chrome://extensions/"},
      {"", "chrome://extensions/"},
      {"  \n", "chrome://extensions/"},
      {"CHROME://EXTENSIONS/", "CHROME://EXTENSIONS/"},
      {"https://chromewebstore.example/detail/x\n", "https://chromewebstore.example/detail/x"},
      {"--load-extension=/tmp/evil", std::nullopt},
      {"-- https://x", std::nullopt},
      {"http://example.com/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"chrome://settings/", std::nullopt},
      {"https://a b", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(setupPage(c.content), c.page) << '"' << c.content << '"';
  }
}

TEST(PathRules, ModelFollowsTheStoredLanguage) {
  EXPECT_EQ(modelForLanguage("en\n"), "base.en");
  EXPECT_EQ(modelForLanguage(" EN "), "base.en");
  EXPECT_EQ(modelForLanguage("de\n"), "base");
  EXPECT_EQ(modelForLanguage("auto\n"), "base");
  EXPECT_EQ(modelForLanguage(""), "base");
}

TEST(PathRules, DownloadLinesBecomeProgressText) {
  EXPECT_EQ(downloadStatus("Downloading model.bin: 72608766 of 145217532 bytes (50%)"),
            "Downloading the speech model: 72.6 of 145.2 MB (50%)");
  EXPECT_EQ(downloadStatus("Downloading model.bin: 0 of 2048 bytes (0%)"),
            "Downloading the speech model: 0.0 of 0.0 MB (0%)");
  EXPECT_FALSE(downloadStatus("Downloading config.json: 0 of 2048 bytes (0%)"));
  EXPECT_FALSE(downloadStatus("Downloading Systran/faster-whisper-base from http://127.0.0.1:1..."));
  EXPECT_FALSE(downloadStatus("Downloading model.bin: 1048576 bytes"));
  EXPECT_FALSE(downloadStatus("Downloading model.bin: x of 2 bytes (1%)"));
  EXPECT_FALSE(downloadStatus("Whisper model base is ready: /x"));
}

TEST(PathRules, DesktopExecQuotesEveryReservedCharacter) {
  EXPECT_EQ(desktopExecArgument("/home/a/.local/share/Tovik-AI-Sayvo/Tovik AI Sayvo"),
            "\"/home/a/.local/share/Tovik-AI-Sayvo/Tovik AI Sayvo\"");
  EXPECT_EQ(desktopExecArgument("/h/$x`y`\"z\"\\w%u"), "\"/h/\\\\$x\\\\`y\\\\`\\\\\"z\\\\\"\\\\\\\\w%%u\"");
}

} // namespace
} // namespace tovik::installation
