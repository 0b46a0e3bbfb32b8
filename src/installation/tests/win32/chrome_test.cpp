#include "common/paths.hpp"
#include "installation/chrome.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace tovik::installation {
namespace {

namespace fs = std::filesystem;

fs::path chromeIn(const fs::path &base) {
  return base / "Google" / "Chrome" / "Application" / "chrome.exe";
}

// Program Files, Program Files (x86), then the user's own folder; a folder named chrome.exe
// is no Chrome.
TEST(Chrome, TheFirstRegularChromeExeUnderTheUsualFolders) {
  auto made = platform::makeTemporaryDirectory("tovik-chrome-");
  ASSERT_TRUE(made) << made.error().message;
  const fs::path root = made.value().path();
  fs::create_directories(chromeIn(root / "programs"));
  fs::create_directories(chromeIn(root / "local").parent_path());
  std::ofstream(chromeIn(root / "local")) << "MZ";

  struct Case {
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<fs::path> chrome;
  };
  const std::string programs = pathToUtf8(root / "programs");
  const std::string local = pathToUtf8(root / "local");
  const std::string empty = pathToUtf8(root / "empty");
  const Case cases[] = {
      {{{"ProgramFiles", programs}, {"LOCALAPPDATA", local}}, chromeIn(root / "local")},
      {{{"ProgramFiles", empty}, {"ProgramFiles(x86)", local}, {"LOCALAPPDATA", programs}}, chromeIn(root / "local")},
      {{{"ProgramFiles", ""}, {"LOCALAPPDATA", empty}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto chrome = findChrome([&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(chrome, c.chrome) << (c.chrome ? pathToUtf8(*c.chrome) : "none");
  }
}

} // namespace
} // namespace tovik::installation
