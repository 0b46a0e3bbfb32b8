#include "installation/uninstall_rules.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tovik::installation {
namespace {

namespace fs = std::filesystem;

void write(const fs::path &file, const std::string &text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A scratch user: an installed copy, its entries and extension folder, and things beside them
// that look alike and must survive.
struct ScratchUser {
  platform::TemporaryDirectory root;
  fs::path data, install, extension, menuEntry, autostartEntry;

  ScratchUser() : root(std::move(platform::makeTemporaryDirectory("tovik-uninstall-test-").value())) {
    data = root.path() / "home" / ".local" / "share";
    install = data / "Tovik-AI-Sayvo";
    extension = root.path() / "home" / "Tovik AI Sayvo Extension";
    menuEntry = data / "applications" / "tovik-ai-sayvo.desktop";
    autostartEntry = root.path() / "home" / ".config" / "autostart" / "tovik-ai-sayvo.desktop";
    makeProductFolder(install);
    write(install / "Logs" / "controller.log");
    write(install / "whisper-models" / "models--Systran--faster-whisper-base" / "blobs" / "b");
    write(extension / "manifest.json");
    write(menuEntry);
    write(autostartEntry);
    // Look-alikes and neighbours.
    makeProductFolder(data / "Tovik-AI-Sayvo-old");
    write(data / "applications" / "other.desktop");
    write(root.path() / "home" / "Tovik AI Sayvo Extension (mine)" / "notes.txt");
    write(root.path() / "outside" / "keep.txt");
  }

  static void makeProductFolder(const fs::path &folder) {
    for (const char *name :
         {"Tovik AI Sayvo", "ai_sayvo_server", "sayvo-extension/manifest.json", "setup-url.txt", "update-url.txt"}) {
      write(folder / name);
    }
  }

  [[nodiscard]] InstallPaths paths() const {
    InstallPaths p;
    p.installDir = install;
    p.extensionFolder = extension;
    p.localDataDir = data;
    p.configDir = root.path() / "home" / ".config";
    return p;
  }

  [[nodiscard]] UninstallPlan plan() const { return {install, extension, {menuEntry, autostartEntry}}; }

  void expectNeighboursKept() const {
    EXPECT_TRUE(fs::exists(data / "Tovik-AI-Sayvo-old" / "Tovik AI Sayvo"));
    EXPECT_TRUE(fs::exists(data / "applications" / "other.desktop"));
    EXPECT_TRUE(fs::exists(root.path() / "home" / "Tovik AI Sayvo Extension (mine)" / "notes.txt"));
    EXPECT_TRUE(fs::exists(root.path() / "outside" / "keep.txt"));
  }
};

TEST(UninstallRules, OnlyTheRegisteredProductFolderRunningThisProgramMayGo) {
  ScratchUser user;
  const fs::path old = user.data / "Tovik-AI-Sayvo-old";
  const fs::path plain = user.root.path() / "plain";
  ScratchUser::makeProductFolder(plain);
  const fs::path linkNamed = user.root.path() / "links" / "Tovik-AI-Sayvo";
  fs::create_directories(linkNamed.parent_path());
  fs::create_directory_symlink(user.install, linkNamed);
  const fs::path lacking = user.root.path() / "lacking" / "Tovik-AI-Sayvo";
  ScratchUser::makeProductFolder(lacking);
  fs::remove(lacking / "sayvo-extension" / "manifest.json");

  struct Case {
    const char *what;
    fs::path registered;
    fs::path own;
    const char *error; // empty: allowed
  };
  const Case cases[] = {
      {"the installed copy", user.install, user.install, ""},
      {"trailing separator", user.install / "", user.install, ""},
      {"run from a look-alike sibling", user.install, old, "not from the registered install directory"},
      {"registered look-alike", old, old, "is not a Tovik-AI-Sayvo folder"},
      {"a folder of another name", plain, plain, "is not a Tovik-AI-Sayvo folder"},
      {"nothing registered", fs::path(), user.install, "is not an absolute path"},
      {"relative", "Tovik-AI-Sayvo", user.install, "is not an absolute path"},
      {"a root", "/", user.install, "is not a Tovik-AI-Sayvo folder"},
      {"a link to the folder", linkNamed, user.install, "is not a folder"},
      {"a marker missing", lacking, lacking, "no sayvo-extension/manifest.json"},
      {"gone", user.root.path() / "gone" / "Tovik-AI-Sayvo", user.install, "is not a folder"},
  };
  for (const Case &c : cases) {
    auto plan = planUninstall(user.paths(), c.registered, c.own);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error().message;
      EXPECT_EQ(plan.value().installDir, user.install) << c.what;
      EXPECT_EQ(plan.value().extensionFolder, user.extension) << c.what;
    } else {
      ASSERT_FALSE(plan.ok()) << c.what;
      EXPECT_NE(plan.error().message.find(c.error), std::string::npos) << c.what << ": " << plan.error().message;
    }
  }
}

TEST(UninstallRules, RemovesTheProductAndNothingBesideIt) {
  ScratchUser user;
  // A link inside the install directory goes as a link; what it points at stays.
  fs::create_directory_symlink(user.root.path() / "outside", user.install / "whisper-models" / "out");
  const auto left = removeProductFiles(user.plan(), 3, std::chrono::milliseconds(1));
  EXPECT_TRUE(left.empty()) << leftoverMessage(left);
  for (const auto &gone : {user.install, user.extension, user.menuEntry, user.autostartEntry}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  }
  user.expectNeighboursKept();
  // A second uninstall finds nothing to do.
  EXPECT_TRUE(removeProductFiles(user.plan(), 3, std::chrono::milliseconds(1)).empty());
}

TEST(UninstallRules, AFolderThatIsNoLongerAProductIsLeftAndReported) {
  ScratchUser user;
  fs::remove(user.install / "update-url.txt");
  const auto left = removeProductFiles(user.plan(), 3, std::chrono::milliseconds(1));
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].path, user.install);
  EXPECT_TRUE(fs::exists(user.install / "Logs" / "controller.log"));
  EXPECT_FALSE(fs::exists(user.menuEntry));
  EXPECT_FALSE(fs::exists(user.extension));
  const std::string text = leftoverMessage(left);
  EXPECT_NE(text.find(user.install.string()), std::string::npos) << text;
  EXPECT_NE(text.find("not deleted: "), std::string::npos) << text;
  EXPECT_NE(text.find("no update-url.txt"), std::string::npos) << text;
  user.expectNeighboursKept();
}

} // namespace
} // namespace tovik::installation
