#include "installer/path_rules.hpp"
#include "installer/running_copy.hpp"
#include "installer/system_libraries.hpp"
#include "platform/process_list.hpp"

#include <gtest/gtest.h>

namespace tovik::installer {
namespace {

TEST(InstallerRules, InsideFolderComparesWholeComponents) {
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

TEST(InstallerRules, ProcessesToEndAreOursAndWhatTheyStarted) {
  const std::filesystem::path dir = "/home/a/.local/share/Tovik-AI-Sayvo";
  const std::vector<platform::ProcessEntry> running = {
      {1, 0, "/sbin/init"},
      {10, 1, dir / "Tovik AI Sayvo"},   // the tray
      {11, 10, dir / "ai_sayvo_server"}, // its helper
      {12, 11, dir / "speech_worker"},   // the helper's worker
      {13, 12, "/usr/bin/aplay"},        // started by the worker, elsewhere
      {20, 1, "/home/a/.local/share/Tovik-AI-Sayvo-old/ai_sayvo_server"},
      {21, 20, "/usr/bin/sleep"},
      {30, 1, dir / "installer-copy"}, // the installer itself, were it inside
      {40, 1, ""},                     // image unknown
  };
  EXPECT_EQ(processesToEnd(running, dir, 30, false), (std::vector<std::int64_t>{10, 11, 12, 13}));
}

TEST(InstallerRules, AnUpdateStartedByTheTrayKeepsItsLauncher) {
  const std::filesystem::path dir = "/home/a/.local/share/Tovik-AI-Sayvo";
  const std::vector<platform::ProcessEntry> running = {
      {1, 0, "/sbin/init"},
      {10, 1, dir / "Tovik AI Sayvo"},                                // the tray that downloaded the update
      {11, 10, dir / "ai_sayvo_server"},                              // its helper
      {50, 10, "/tmp/tovik-update-extract-7/Install Tovik AI Sayvo"}, // the launcher it started
      {51, 50, "/tmp/Tovik-AI-Sayvo-Installer-9/installer/Install-Tovik-AI-Sayvo"}, // this installer
      {52, 51, "/usr/bin/true"},                                                    // something this installer runs
  };
  EXPECT_EQ(processesToEnd(running, dir, 51, false), (std::vector<std::int64_t>{10, 11}));
}

TEST(InstallerRules, SetupPageTakesOnlyHttpsOrTheExtensionsPage) {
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

TEST(InstallerRules, ModelFollowsTheStoredLanguage) {
  EXPECT_EQ(modelForLanguage("en\n"), "base.en");
  EXPECT_EQ(modelForLanguage(" EN "), "base.en");
  EXPECT_EQ(modelForLanguage("de\n"), "base");
  EXPECT_EQ(modelForLanguage("auto\n"), "base");
  EXPECT_EQ(modelForLanguage(""), "base");
}

TEST(InstallerRules, DownloadLinesBecomeProgressText) {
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

TEST(InstallerRules, DesktopExecQuotesEveryReservedCharacter) {
  EXPECT_EQ(desktopExecArgument("/home/a/.local/share/Tovik-AI-Sayvo/Tovik AI Sayvo"),
            "\"/home/a/.local/share/Tovik-AI-Sayvo/Tovik AI Sayvo\"");
  EXPECT_EQ(desktopExecArgument("/h/$x`y`\"z\"\\w%u"), "\"/h/\\\\$x\\\\`y\\\\`\\\\\"z\\\\\"\\\\\\\\w%%u\"");
}

TEST(InstallerRules, MissingLibrariesNameTheirPackagesOnce) {
  MissingLibraries missing{{"libgtk-3.so.0", "libespeak-ng.so.1", "libssl.so.3"},
                           {"libgtk-3-0", "libespeak-ng1", "libgtk-3-0"},
                           PackageFamily::Debian};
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
       PackageFamily::Debian, "\n    sudo apt install libgtk-3-0 libayatana-appindicator3-1 libcurl4"},
      {"Ubuntu 24.04", "NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", PackageFamily::Ubuntu,
       "\n    sudo apt install libgtk-3-0t64 libayatana-appindicator3-1 libcurl4t64"},
      {"Linux Mint", "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", PackageFamily::Ubuntu,
       "\n    sudo apt install libgtk-3-0t64 libayatana-appindicator3-1 libcurl4t64"},
      {"Fedora 41", "NAME=\"Fedora Linux\"\nID=fedora\nVERSION_ID=41\n", PackageFamily::Fedora,
       "\n    sudo dnf install gtk3 libayatana-appindicator-gtk3 libcurl"},
      {"CentOS Stream", "ID=\"centos\"\nID_LIKE=\"rhel fedora\"\n", PackageFamily::Fedora,
       "\n    sudo dnf install gtk3 libayatana-appindicator-gtk3 libcurl"},
      {"Arch Linux", "NAME=\"Arch Linux\"\nID=arch\n", PackageFamily::Arch,
       "\n    sudo pacman -S --needed gtk3 libayatana-appindicator curl"},
      {"EndeavourOS", "ID='endeavouros'\nID_LIKE='arch'\n", PackageFamily::Arch,
       "\n    sudo pacman -S --needed gtk3 libayatana-appindicator curl"},
      {"openSUSE", "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", PackageFamily::Unknown, nullptr},
      {"no file", "", PackageFamily::Unknown, nullptr},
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
         {PackageFamily::Debian, PackageFamily::Ubuntu, PackageFamily::Fedora, PackageFamily::Arch}) {
      EXPECT_FALSE(packageProviding(soname, family).empty()) << soname;
    }
    EXPECT_TRUE(packageProviding(soname, PackageFamily::Unknown).empty()) << soname;
  }
}

} // namespace
} // namespace tovik::installer
