#include "installation/running_copy.hpp"
#include "platform/process_list.hpp"

#include <gtest/gtest.h>

namespace tovik::installation {
namespace {

TEST(RunningCopy, ProductProcessesAreOnlyThoseRunFromTheInstallFolder) {
  const std::filesystem::path dir = "/home/a/.local/share/Tovik-AI-Sayvo";
  const std::vector<platform::ProcessEntry> running = {
      {1, 0, "/sbin/init"},
      {10, 1, dir / "Tovik AI Sayvo"},   // the tray
      {11, 10, dir / "ai_sayvo_server"}, // its helper
      {12, 11, dir / "speech_worker"},   // the helper's worker
      {13, 10, "/usr/bin/gedit"},        // the manual, opened by the tray: the user's now
      {15, 10, "/usr/bin/chromium"},     // a browser the tray opened: the user's too
      // Windows keeps a dead parent's id, which may now be the tray's or the helper's.
      {14, 11, "C:/Windows/notepad.exe"},
      {20, 1, "/home/a/.local/share/Tovik-AI-Sayvo-old/ai_sayvo_server"},
      {21, 20, "/usr/bin/sleep"},
      {30, 1, dir / "installer-copy"}, // the installer or uninstalling tray itself, were it inside
      {0, 1, dir / "ai_sayvo_server"}, // no valid id
      {40, 1, ""},                     // image unknown
  };
  EXPECT_EQ(productProcesses(running, dir, 30, false), (std::vector<std::int64_t>{10, 11, 12}));
}

TEST(RunningCopy, AnUpdateStartedByTheTrayKeepsItsLauncher) {
  const std::filesystem::path dir = "/home/a/.local/share/Tovik-AI-Sayvo";
  const std::vector<platform::ProcessEntry> running = {
      {1, 0, "/sbin/init"},
      {10, 1, dir / "Tovik AI Sayvo"},                                // the tray that downloaded the update
      {11, 10, dir / "ai_sayvo_server"},                              // its helper
      {50, 10, "/tmp/tovik-update-extract-7/Install Tovik AI Sayvo"}, // the launcher it started
      {51, 50, "/tmp/Tovik-AI-Sayvo-Installer-9/installer/Install-Tovik-AI-Sayvo"}, // this installer
      {52, 51, "/usr/bin/true"},                                                    // something this installer runs
  };
  EXPECT_EQ(productProcesses(running, dir, 51, false), (std::vector<std::int64_t>{10, 11}));
}

} // namespace
} // namespace tovik::installation
