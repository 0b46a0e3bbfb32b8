#include "launcher/extract.hpp"
#include "launcher/launcher.hpp"
#include "platform/self_path.hpp"
#include "platform/temp_dir.hpp"
#include "scoped_environment.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

namespace tovik::launcher {
namespace {

using testing::directoryEntry;
using testing::fileEntry;
using testing::ZipTestEntry;

// Large and varied enough to need several copy buffers and real deflate blocks.
std::string bulkText() {
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) {
    text += "line " + std::to_string(i * 7919 % 10007) + " of the bundle\n";
  }
  return text;
}

ZipTestEntry withCorruptCrc(ZipTestEntry entry) {
  entry.corruptCrc = true;
  return entry;
}

ZipTestEntry msDosDirectory(std::string name) {
  ZipTestEntry entry;
  entry.name = std::move(name);
  entry.madeBySystem = 0;
  entry.externalAttributes = 0x10;
  return entry;
}

struct ExtractCase {
  std::string label;
  std::vector<ZipTestEntry> entries;
  std::string error; // empty: the whole bundle is written
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> absent;
};

std::vector<ExtractCase> extractCases() {
  const std::string bulk = bulkText();
  return {
      {"stored and deflated files",
       {directoryEntry("payload/"), fileEntry("payload/stored.txt", "plain bytes"),
        fileEntry("payload/deflated.txt", bulk, 0644, true), fileEntry("payload/empty.txt", "", 0644, true)},
       "",
       {{"payload/stored.txt", "plain bytes"}, {"payload/deflated.txt", bulk}, {"payload/empty.txt", ""}},
       {}},
      {"parent escape",
       {fileEntry("first.txt", "1"), fileEntry("../x", "x"), fileEntry("after.txt", "2")},
       std::string(kInvalidBundledPath),
       {{"first.txt", "1"}},
       {"after.txt"}},
      {"nested escape", {fileEntry("payload/../../x", "x")}, std::string(kInvalidBundledPath), {}, {}},
      {"backslash escape", {fileEntry("payload\\..\\..\\x", "x")}, std::string(kInvalidBundledPath), {}, {}},
      {"sibling with the same prefix",
       {fileEntry("../Tovik-AI-Sayvo-Installer-123/x", "x")},
       std::string(kInvalidBundledPath),
       {},
       {}},
      {"dot slash is the destination itself",
       {directoryEntry("./"), fileEntry("a.txt", "a")},
       "",
       {{"a.txt", "a"}},
       {}},
      {"both separators land together",
       {fileEntry("payload/deep/a.txt", "a"), fileEntry("payload\\deep\\b.txt", "b", 0644, true)},
       "",
       {{"payload/deep/a.txt", "a"}, {"payload/deep/b.txt", "b"}},
       {}},
      {"file without parent directory entries",
       {fileEntry("one/two/three.txt", "3")},
       "",
       {{"one/two/three.txt", "3"}},
       {}},
      {"ms-dos directory attribute",
       {msDosDirectory("dosdir"), fileEntry("dosdir/in.txt", "in")},
       "",
       {{"dosdir/in.txt", "in"}},
       {}},
      {"corrupted crc, stored",
       {withCorruptCrc(fileEntry("bad.txt", "data")), fileEntry("after.txt", "2")},
       "checksum mismatch",
       {},
       {"after.txt"}},
      {"corrupted crc, deflated",
       {withCorruptCrc(fileEntry("bad.txt", bulk, 0644, true))},
       "checksum mismatch",
       {},
       {}},
      {"read-only entry",
       {fileEntry("payload/readonly.txt", "locked", 0444)},
       "",
       {{"payload/readonly.txt", "locked"}},
       {}},
      {"name that is not utf-8", {fileEntry("bad\xff.txt", "x")}, std::string(kInvalidBundledPath), {}, {}},
  };
}

class ExtractTable : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-launcher-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    base_ = std::move(made).value();
    // Named like a real temporary root, so that the sibling case has a sibling to hit.
    destination_ = base_.path() / "Tovik-AI-Sayvo-Installer-12";
    std::filesystem::create_directory(destination_);
  }

  platform::TemporaryDirectory base_;
  std::filesystem::path destination_;
};

TEST_F(ExtractTable, EachCaseWritesOrStopsAsExpected) {
  for (const ExtractCase &c : extractCases()) {
    SCOPED_TRACE(c.label);
    (void)platform::removeTree(destination_);
    std::filesystem::create_directory(destination_);

    const auto bundle = testing::buildZip(c.entries);
    const Status result = extractBundle(bundle, destination_);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error().message;
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
    }
    for (const auto &[name, content] : c.files) {
      const auto file = destination_ / pathFromUtf8(name);
      EXPECT_TRUE(std::filesystem::is_regular_file(file)) << name;
      EXPECT_EQ(testing::readText(file), content) << name;
    }
    for (const auto &name : c.absent) {
      EXPECT_FALSE(std::filesystem::exists(destination_ / pathFromUtf8(name))) << name;
    }
    // Nothing ever lands beside the destination.
    EXPECT_EQ(testing::listTree(base_.path()).front(), "Tovik-AI-Sayvo-Installer-12");
    for (const auto &name : testing::listTree(base_.path())) {
      EXPECT_EQ(name.rfind("Tovik-AI-Sayvo-Installer-12", 0), 0U) << name;
      EXPECT_EQ(name.find("Tovik-AI-Sayvo-Installer-123"), std::string::npos) << name;
    }
  }
}

TEST_F(ExtractTable, FileModesFollowTheEntryOnlyForOwnerWrite) {
  const auto bundle = testing::buildZip({fileEntry("ro.txt", "r", 0444), fileEntry("rw.txt", "w", 0644)});
  ASSERT_TRUE(extractBundle(bundle, destination_).ok());
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(destination_ / "ro.txt").permissions() & perms::owner_write, perms::none);
  EXPECT_EQ(std::filesystem::status(destination_ / "rw.txt").permissions() & perms::owner_write, perms::owner_write);
}

#ifndef _WIN32
TEST_F(ExtractTable, UnixModesAreTheEntryModesAndDirectoriesAre0755) {
  const auto bundle = testing::buildZip({directoryEntry("payload/"), fileEntry("payload/private", "p", 0600),
                                         fileEntry("payload/program", "#!", 0755), fileEntry("made/by/x", "x")});
  ASSERT_TRUE(extractBundle(bundle, destination_).ok());
  auto mode = [&](const char *name) {
    return static_cast<unsigned>(std::filesystem::status(destination_ / name).permissions());
  };
  // The test runs with the usual umask 022, which leaves these modes alone.
  EXPECT_EQ(mode("payload"), 0755U); // the entry records 2775
  EXPECT_EQ(mode("made/by"), 0755U);
  EXPECT_EQ(mode("payload/private"), 0600U);
  EXPECT_EQ(mode("payload/program"), 0755U);
  EXPECT_EQ(mode("made/by/x"), 0644U);
}
#endif

TEST_F(ExtractTable, UnreadableArchiveWritesNothing) {
  const std::vector<std::byte> garbage(100, std::byte{0x50});
  EXPECT_FALSE(extractBundle(garbage, destination_).ok());
  EXPECT_FALSE(extractBundle({}, destination_).ok());
  EXPECT_TRUE(std::filesystem::is_empty(destination_));
}

// The same table through the whole run: the package's installer runs only when every
// entry was written, and the temporary root is gone afterwards in every case.
class LauncherRunTable : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-launcher-run-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    base_ = std::move(made).value();
    parent_ = base_.path() / "temp";
    record_ = base_.path() / "record.txt";
    std::filesystem::create_directory(parent_);
    auto self = platform::currentExecutablePath();
    ASSERT_TRUE(self.ok()) << self.error().message;
    installer_ = testing::readText(self.value().parent_path() / TOVIK_TEST_INSTALLER_NAME);
    ASSERT_FALSE(installer_.empty());
  }

  [[nodiscard]] std::vector<ZipTestEntry> package(std::vector<ZipTestEntry> rest) const {
    const std::string installerName = testing::genericUtf8(installerProgram("r").lexically_relative("r"));
    std::vector<ZipTestEntry> entries = {directoryEntry("installer/"), fileEntry(installerName, installer_, 0755),
                                         fileEntry("payload/marker.txt", "table marker", 0644, true)};
    entries.insert(entries.end(), rest.begin(), rest.end());
    return entries;
  }

  platform::TemporaryDirectory base_;
  std::filesystem::path parent_;
  std::filesystem::path record_;
  std::string installer_;
};

TEST_F(LauncherRunTable, InstallerRunsOnlyAfterACompleteExtractionAndTheRootIsRemoved) {
  const testing::ScopedEnvironment recordTo("TOVIK_LAUNCHER_TEST_RECORD", pathToUtf8(record_));
  for (const ExtractCase &c : extractCases()) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(record_);
    const auto bundle = testing::buildZip(package(c.entries));
    runLauncher(bundle, parent_);

    EXPECT_EQ(std::filesystem::exists(record_), c.error.empty());
    EXPECT_TRUE(testing::listTree(parent_).empty()) << testing::listTree(parent_).front();
    if (c.error.empty() && std::filesystem::exists(record_)) {
      auto record = testing::readRecord(record_);
      const auto cwd = pathFromUtf8(record["cwd"]);
      EXPECT_EQ(cwd.parent_path(), parent_);
      EXPECT_TRUE(testing::isTemporaryRootName(pathToUtf8(cwd.filename()))) << record["cwd"];
      EXPECT_EQ(pathFromUtf8(record["root"]), cwd);
      EXPECT_EQ(record["marker"], "table marker");
    }
  }
}

TEST_F(LauncherRunTable, UnreadableArchiveAndFailingInstallerLeaveNothingBehind) {
  const testing::ScopedEnvironment recordTo("TOVIK_LAUNCHER_TEST_RECORD", pathToUtf8(record_));
  runLauncher(std::vector<std::byte>(64, std::byte{0}), parent_);
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_TRUE(std::filesystem::is_empty(parent_));

  runLauncher(testing::buildZip(package({fileEntry("payload/exit-status.txt", "1")})), parent_);
  EXPECT_EQ(testing::readRecord(record_)["exit"], "1");
  EXPECT_TRUE(std::filesystem::is_empty(parent_));
}

TEST_F(LauncherRunTable, MissingTemporaryParentEndsQuietly) {
  runLauncher(testing::buildZip(package({})), parent_ / "missing");
  EXPECT_FALSE(std::filesystem::exists(parent_ / "missing"));
  EXPECT_FALSE(std::filesystem::exists(record_));
}

} // namespace
} // namespace tovik::launcher
