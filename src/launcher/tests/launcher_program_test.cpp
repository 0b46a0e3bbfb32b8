// Runs the real launcher executables, each with a package made by the package step
// compiled in, the way a user would: no arguments, its own temporary folder.
#include "launcher/zip_reader.hpp"
#include "platform/process.hpp"
#include "platform/self_path.hpp"
#include "platform/temp_dir.hpp"
#include "scoped_environment.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <map>

namespace tovik::launcher {
namespace {

class LauncherProgram : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-launcher-program-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    base_ = std::move(made).value();
    temp_ = base_.path() / "temp";
    record_ = base_.path() / "record.txt";
    std::filesystem::create_directory(temp_);
    auto self = platform::currentExecutablePath();
    ASSERT_TRUE(self.ok()) << self.error().message;
    here_ = self.value().parent_path();
  }

  // Runs a launcher with the temporary directory pointed at temp_; returns its exit status.
  int run(const char *relativePath, std::vector<std::string> arguments = {"--help", "/?"}) {
    const auto program = here_ / pathFromUtf8(relativePath);
    EXPECT_TRUE(std::filesystem::exists(program)) << relativePath;
    const testing::ScopedEnvironment tmpdir("TMPDIR", pathToUtf8(temp_));
    const testing::ScopedEnvironment tmp("TMP", pathToUtf8(temp_));
    const testing::ScopedEnvironment temp("TEMP", pathToUtf8(temp_));
    const testing::ScopedEnvironment recordTo("TOVIK_LAUNCHER_TEST_RECORD", pathToUtf8(record_));
    // Arguments other than --silent are ignored by the launcher; the default ones must change nothing.
    auto started = platform::startHiddenProcess({program, std::move(arguments), base_.path()});
    EXPECT_TRUE(started.ok()) << started.error().message;
    if (!started.ok()) {
      return -1;
    }
    auto status = started->waitFor(std::chrono::minutes(2));
    EXPECT_TRUE(status.has_value());
    return status.value_or(-1);
  }

  platform::TemporaryDirectory base_;
  std::filesystem::path temp_;
  std::filesystem::path record_;
  std::filesystem::path here_;
};

TEST_F(LauncherProgram, RunsTheInstallerInsideTheUnpackedPackageThenRemovesIt) {
  EXPECT_EQ(run(TOVIK_LAUNCHER_OK), 0);
  ASSERT_TRUE(std::filesystem::exists(record_));
  auto record = testing::readRecord(record_);
  const auto cwd = pathFromUtf8(record["cwd"]);
  EXPECT_EQ(pathToUtf8(cwd.parent_path()), pathToUtf8(temp_));
  EXPECT_TRUE(testing::isTemporaryRootName(pathToUtf8(cwd.filename()))) << record["cwd"];
  EXPECT_EQ(pathFromUtf8(record["root"]), cwd); // the installer's parent's parent
  EXPECT_EQ(record["marker"], "package marker");
  EXPECT_EQ(record["exit"], "0");
  EXPECT_EQ(record["show"], "default"); // the installer shows its own windows
  EXPECT_TRUE(testing::listTree(temp_).empty());
}

TEST_F(LauncherProgram, FailingInstallerStillEndsWithZeroAndRemovesTheRoot) {
  EXPECT_EQ(run(TOVIK_LAUNCHER_INSTALLER_FAILS), 0);
  EXPECT_EQ(testing::readRecord(record_)["exit"], "1");
  EXPECT_TRUE(testing::listTree(temp_).empty());
}

TEST_F(LauncherProgram, SilentRunsEndWithTheInstallersStatus) {
  // A scripted install must be able to tell a failure from success.
  EXPECT_EQ(run(TOVIK_LAUNCHER_INSTALLER_FAILS, {"--silent"}), 1);
  EXPECT_EQ(testing::readRecord(record_)["exit"], "1");
  EXPECT_TRUE(testing::listTree(temp_).empty());
  EXPECT_EQ(run(TOVIK_LAUNCHER_OK, {"--silent"}), 0);
  EXPECT_EQ(run(TOVIK_LAUNCHER_BAD_ENTRY, {"--silent"}), 1);
}

TEST_F(LauncherProgram, BadEntryStopsBeforeTheInstallerRuns) {
  EXPECT_EQ(run(TOVIK_LAUNCHER_BAD_ENTRY), 0);
  EXPECT_FALSE(std::filesystem::exists(record_));
  // The escaping entry would have landed in temp_ itself.
  EXPECT_TRUE(testing::listTree(temp_).empty()) << testing::listTree(temp_).front();
}

TEST_F(LauncherProgram, TwoLaunchersAtOnceUseTheirOwnRoots) {
  const testing::ScopedEnvironment tmpdir("TMPDIR", pathToUtf8(temp_));
  const testing::ScopedEnvironment tmp("TMP", pathToUtf8(temp_));
  const testing::ScopedEnvironment temp("TEMP", pathToUtf8(temp_));
  const testing::ScopedEnvironment recordTo("TOVIK_LAUNCHER_TEST_RECORD", pathToUtf8(base_.path() / "shared.txt"));
  auto first = platform::startHiddenProcess({here_ / pathFromUtf8(TOVIK_LAUNCHER_OK), {}, {}});
  auto second = platform::startHiddenProcess({here_ / pathFromUtf8(TOVIK_LAUNCHER_OK), {}, {}});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->waitFor(std::chrono::minutes(2)), std::optional<int>(0));
  EXPECT_EQ(second->waitFor(std::chrono::minutes(2)), std::optional<int>(0));
  EXPECT_TRUE(testing::listTree(temp_).empty());
}

// The package step's output: entry order, modes and methods as the launcher reads them.
TEST(PackageStep, RecordsModesAndMethodsOfTheLayout) {
  const std::string bytes = testing::readText(pathFromUtf8(TOVIK_TEST_PACKAGE));
  ASSERT_FALSE(bytes.empty());
  auto archive = ZipArchive::open(std::as_bytes(std::span(bytes)));
  ASSERT_TRUE(archive.ok()) << archive.error().message;

  std::vector<std::string> names;
  std::map<std::string, ZipEntry> byName;
  for (const ZipEntry &entry : archive->entries()) {
    names.push_back(entry.name);
    byName[entry.name] = entry;
    EXPECT_EQ(entry.madeBySystem, 3) << entry.name;
  }
  const std::string installer = TOVIK_TEST_INSTALLER_ENTRY;
  const std::vector<std::string> expected = {
      "payload/",
      "payload/assets/",
      "payload/assets/app-icon-128.png",
      "payload/assets/app-icon.png",
      "payload/marker.txt",
      "payload/sayvo-extension/",
      "payload/sayvo-extension/dictation-worklet.js",
      "payload/sayvo-extension/icons/",
      "payload/sayvo-extension/icons/icon16.png",
      "payload/setup-url.txt",
      "installer/",
      installer,
  };
  EXPECT_EQ(names, expected);

  struct Expect {
    std::string name;
    std::uint32_t mode; // high 16 bits of the external attributes
    std::uint16_t method;
  };
  const Expect table[] = {
      {"payload/", 042775, kMethodStored},
      {"payload/sayvo-extension/icons/", 042775, kMethodStored},
      {"installer/", 042755, kMethodStored},
      {"payload/assets/app-icon-128.png", 0100644, kMethodStored},
      {"payload/sayvo-extension/icons/icon16.png", 0100644, kMethodStored},
      {"payload/setup-url.txt", 0100644, kMethodStored},
      {"payload/assets/app-icon.png", 0100644, kMethodDeflate},
      {"payload/marker.txt", 0100644, kMethodDeflate},
      {"payload/sayvo-extension/dictation-worklet.js", 0100600, kMethodDeflate},
      {installer, 0100755, kMethodDeflate},
  };
  for (const Expect &e : table) {
    const ZipEntry &entry = byName[e.name];
    EXPECT_EQ(entry.externalAttributes >> 16U, e.mode) << e.name;
    EXPECT_EQ(entry.method, e.method) << e.name;
    EXPECT_EQ((entry.externalAttributes & 0x10U) != 0, e.name.back() == '/') << e.name;
  }
}

} // namespace
} // namespace tovik::launcher
