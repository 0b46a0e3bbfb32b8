#include "common/product.hpp"
#include "installer/install_flow.hpp"
#include "installer/system_libraries.hpp"
#include "platform/files.hpp"
#include "platform/process_list.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tovik::installer {
namespace {

using installation::InstallPaths;

// Records what the run showed; installs nothing.
class RecordingUi final : public InstallerUi {
public:
  bool ask(const Prompt &prompt) override {
    asked = true;
    prompts.push_back(prompt.text);
    return false;
  }
  void openProgress(const std::string & /*title*/, const std::string & /*text*/) override {}
  void status(int /*percent*/, const std::string & /*text*/) override {}
  void runWhileShowing(const std::function<void()> &work) override { work(); }
  void closeProgress() override {}
  void showMessage(const std::string & /*title*/, const std::string &text, bool error) override {
    messages.push_back(text);
    errors += error ? 1 : 0;
  }
  bool asked = false;
  std::vector<std::string> prompts;
  std::vector<std::string> messages;
  int errors = 0;
};

TEST(InstallerRules, ASecondInstallerOfTheUserSaysSoAndChangesNothing) {
  auto made = platform::makeTemporaryDirectory("tovik-installer-lock-");
  ASSERT_TRUE(made.ok()) << made.error().message;
  const platform::TemporaryDirectory dir = std::move(made).value();
  InstallPaths paths;
  paths.installDir = dir.path() / "Tovik-AI-Sayvo";
  paths.payload = dir.path() / "payload";
  {
    auto first = platform::acquireSingleInstance(installerLockKey(paths));
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_TRUE(first.value().acquired());
    RecordingUi second;
    EXPECT_EQ(runInstaller(paths, second, {}), 1);
    EXPECT_FALSE(second.asked);
    EXPECT_EQ(second.messages, std::vector<std::string>{std::string(kInstallerAlreadyRunning)});
    EXPECT_EQ(second.errors, 1);
    EXPECT_FALSE(std::filesystem::exists(paths.installDir)); // not even a log
    // An installer into another folder is not held up by this one.
    InstallPaths elsewhere = paths;
    elsewhere.installDir = dir.path() / "Elsewhere" / "Tovik-AI-Sayvo";
    std::filesystem::create_directories(elsewhere.installDir.parent_path());
    RecordingUi other;
    EXPECT_EQ(runInstaller(elsewhere, other, {}), 0);
    EXPECT_TRUE(other.asked);
  }
  // Once the first has ended, the next one runs (and here is declined at its prompt).
  RecordingUi later;
  EXPECT_EQ(runInstaller(paths, later, {}), 0);
  EXPECT_TRUE(later.asked);
}

#ifndef _WIN32
// (Not on Windows: an installed copy's desktop entries are the user's own shortcuts there.)

// An installed copy over which the installer runs in update mode: its programs, its marker
// files and its desktop entries, with README.txt naming `version`.
void makeInstalledCopy(const InstallPaths &paths, const std::string &version) {
  namespace fs = std::filesystem;
  for (const fs::path &file :
       {paths.installed().controller(), paths.installed().updateUrlFile(), paths.installDir / "README.txt",
        paths.localDataDir / "applications" / "tovik-ai-sayvo.desktop",
        paths.configDir / "autostart" / "tovik-ai-sayvo.desktop"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        << (file.filename() == "README.txt" ? "Tovik AI Sayvo v" + version + "\n" : "x");
  }
}

std::string installLog(const InstallPaths &paths) {
  auto text = platform::readFilePrefix(paths.installed().installLog(), 1024 * 1024);
  return text ? text.value() : std::string();
}

// The decision table through the whole run: who is asked, what is refused, and that neither
// a declined nor a refused update goes on to the copy (a run that goes on meets this
// package's missing payload first).
TEST(InstallerRules, AnUpdateAsksAPersonAndRefusesTheUpdaterAnOlderPackage) {
  const std::string package(kVersionText);
  struct Case {
    const char *name;
    std::string installed;
    bool byUpdater;
    bool silent;
    bool asked;
    int status;
    std::string logged;
  };
  const Case cases[] = {
      {"by hand, older installed", "3.2.0", false, false, true, 0, "The update was declined; nothing was changed."},
      {"by hand, newer installed", "99.0.0", false, false, true, 0, "The update was declined; nothing was changed."},
      {"updater, older installed", "3.2.0", true, false, false, 1, "Installer package is incomplete."},
      {"updater, same installed", package, true, false, false, 1, "Installer package is incomplete."},
      {"updater, newer installed", "99.0.0", true, false, false, 1,
       "Update refused: this package (" + package +
           ") is older than the installed version (99.0.0); nothing was changed."},
      {"updater and silent, newer installed", "99.0.0", true, true, false, 1, "Update refused: "},
      {"silent, newer installed", "99.0.0", false, true, false, 1, "Installer package is incomplete."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto made = platform::makeTemporaryDirectory("tovik-installer-update-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    const platform::TemporaryDirectory dir = std::move(made).value();
    InstallPaths paths;
    paths.installDir = dir.path() / "data" / "Tovik-AI-Sayvo";
    paths.localDataDir = dir.path() / "data";
    paths.configDir = dir.path() / "config";
    paths.payload = dir.path() / "payload";
    makeInstalledCopy(paths, c.installed);
    RecordingUi ui;
    InstallOptions options;
    options.startedByUpdater = c.byUpdater;
    options.silent = c.silent;
    EXPECT_EQ(runInstaller(paths, ui, options), c.status);
    EXPECT_EQ(ui.asked, c.asked);
    if (c.asked) {
      ASSERT_EQ(ui.prompts.size(), 1U);
      EXPECT_NE(ui.prompts[0].find("v" + c.installed), std::string::npos) << ui.prompts[0];
      EXPECT_NE(ui.prompts[0].find("v" + package), std::string::npos) << ui.prompts[0];
    }
    const std::string log = installLog(paths);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("Installed version: " + c.installed + "; this package: " + package), std::string::npos) << log;
    if (c.logged.starts_with("Update refused")) {
      ASSERT_EQ(ui.messages.size(), 1U);
      EXPECT_EQ(ui.messages[0], refusedUpdateText(c.installed, package));
    }
    EXPECT_TRUE(std::filesystem::exists(paths.installed().controller()));
  }
}
#endif

TEST(InstallerRules, MissingLibrariesNameTheirPackagesOnce) {
  MissingLibraries missing{{"libgtk-3.so.0", "libespeak-ng.so.1", "libssl.so.3"},
                           {"libgtk-3-0", "libespeak-ng1", "libgtk-3-0"},
                           PackageFamily::debian};
  const std::string message = missingLibrariesMessage(missing);
  EXPECT_NE(message.find("libgtk-3.so.0, libespeak-ng.so.1, libssl.so.3"), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with("\n    sudo apt install libgtk-3-0 libespeak-ng1")) << message;
}

// Each family as its own /etc/os-release describes it, and the command its users are told.
TEST(InstallerRules, MissingLibrariesAreNamedForTheDistributionsPackageManager) {
  struct Case {
    const char *system;
    const char *osRelease;
    PackageFamily family;
    const char *command;
  };
  const Case cases[] = {
      {"Debian 12", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n",
       PackageFamily::debian, "\n    sudo apt install libgtk-3-0 libayatana-appindicator3-1 libcurl4"},
      {"Ubuntu 24.04", "NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", PackageFamily::ubuntu,
       "\n    sudo apt install libgtk-3-0t64 libayatana-appindicator3-1 libcurl4t64"},
      {"Linux Mint", "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", PackageFamily::ubuntu,
       "\n    sudo apt install libgtk-3-0t64 libayatana-appindicator3-1 libcurl4t64"},
      {"Fedora 41", "NAME=\"Fedora Linux\"\nID=fedora\nVERSION_ID=41\n", PackageFamily::fedora,
       "\n    sudo dnf install gtk3 libayatana-appindicator-gtk3 libcurl"},
      {"CentOS Stream", "ID=\"centos\"\nID_LIKE=\"rhel fedora\"\n", PackageFamily::fedora,
       "\n    sudo dnf install gtk3 libayatana-appindicator-gtk3 libcurl"},
      {"Arch Linux", "NAME=\"Arch Linux\"\nID=arch\n", PackageFamily::arch,
       "\n    sudo pacman -S --needed gtk3 libayatana-appindicator curl"},
      {"EndeavourOS", "ID='endeavouros'\nID_LIKE='arch'\n", PackageFamily::arch,
       "\n    sudo pacman -S --needed gtk3 libayatana-appindicator curl"},
      {"openSUSE", "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", PackageFamily::unknown, nullptr},
      {"no file", "", PackageFamily::unknown, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.system);
    EXPECT_EQ(packageFamily(c.osRelease), c.family);
    MissingLibraries missing{{}, {}, c.family};
    for (const char *soname : {"libgtk-3.so.0", "libayatana-appindicator3.so.1", "libcurl.so.4"}) {
      missing.libraries.emplace_back(soname);
      missing.packages.emplace_back(packageProviding(soname, c.family));
    }
    const std::string message = missingLibrariesMessage(missing);
    EXPECT_NE(message.find("libgtk-3.so.0, libayatana-appindicator3.so.1, libcurl.so.4."), std::string::npos)
        << message;
    if (c.command != nullptr) {
      EXPECT_TRUE(message.ends_with(c.command)) << message;
    } else {
      EXPECT_EQ(message.find("sudo"), std::string::npos) << message;
      EXPECT_NE(message.find("Install the packages of your distribution that provide these library files"),
                std::string::npos)
          << message;
    }
  }
}

// Every library the installer checks has a package in every known family.
TEST(InstallerRules, EveryCheckedLibraryHasAPackageInEachFamily) {
  for (const auto soname : systemLibraryNames()) {
    for (const auto family :
         {PackageFamily::debian, PackageFamily::ubuntu, PackageFamily::fedora, PackageFamily::arch}) {
      EXPECT_FALSE(packageProviding(soname, family).empty()) << soname;
    }
    EXPECT_TRUE(packageProviding(soname, PackageFamily::unknown).empty()) << soname;
  }
}

} // namespace
} // namespace tovik::installer
