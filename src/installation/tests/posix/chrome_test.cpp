#include "installation/chrome.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tovik::installation {
namespace {

namespace fs = std::filesystem;

void makeFile(const fs::path &file, fs::perms mode) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, mode);
}

constexpr auto kExecutable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec;
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

// The search path's folders, earliest first; what each holds decides which one is Chrome.
TEST(Chrome, TheFirstExecutableOfTheKnownNamesInAnAbsoluteFolderOfThePath) {
  auto made = platform::makeTemporaryDirectory("tovik-chrome-");
  ASSERT_TRUE(made) << made.error().message;
  const fs::path root = made.value().path();
  makeFile(root / "plain" / "google-chrome", kPlain);        // not executable
  makeFile(root / "other" / "chrome", kExecutable);          // not one of the names
  fs::create_directories(root / "folder" / "google-chrome"); // a folder, not a program
  makeFile(root / "found" / "chromium", kExecutable);
  makeFile(root / "later" / "chromium-browser", kExecutable); // a later name
  makeFile(root / "relative" / "google-chrome", kExecutable); // only through a relative entry

  const std::string path = "relative:" + (root / "plain").string() + "::" + (root / "other").string() + ":" +
                           (root / "folder").string() + ":" + (root / "later").string() + ":" +
                           (root / "found").string();
  std::error_code ec;
  const fs::path before = fs::current_path(ec);
  fs::current_path(root, ec); // where the relative entry would lead
  ASSERT_FALSE(ec) << ec.message();
  const auto chrome = findChrome([&](std::string_view name) -> std::optional<std::string> {
    return name == "PATH" ? std::optional<std::string>(path) : std::nullopt;
  });
  fs::current_path(before, ec);
  ASSERT_TRUE(chrome.has_value());
  EXPECT_EQ(*chrome, root / "found" / "chromium");
}

} // namespace
} // namespace tovik::installation
