#include "platform/temp_dir.hpp"

#include "platform/known_folders.hpp"
#include "platform/private_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <set>

namespace tovik::platform {
namespace {

TEST(TempDir, NamesArePrefixPlusDecimalAndUnique) {
  auto parent = temporaryDirectory();
  ASSERT_TRUE(parent.ok());
  std::set<std::filesystem::path> seen;
  std::vector<TemporaryDirectory> dirs;
  for (int i = 0; i < 20; ++i) {
    auto made = createUniqueDirectory(parent.value(), "tovik-unique-", 10000);
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string name = made.value().filename().string();
    ASSERT_TRUE(name.starts_with("tovik-unique-"));
    const std::string number = name.substr(13);
    ASSERT_FALSE(number.empty());
    EXPECT_TRUE(number == "0" || number.front() != '0') << name;
    EXPECT_LE(std::stoull(number), 0xFFFFFFFFULL);
    EXPECT_TRUE(seen.insert(made.value()).second);
    dirs.emplace_back(made.value());
  }
}

#ifndef _WIN32
// A shared /tmp: the folder is the user's alone from the moment it exists, and an entry of
// another user (root's /) is told apart from the user's own.
TEST(TempDir, FoldersAreOwnerOnlyAndOwnershipIsRead) {
  auto made = makeTemporaryDirectory("tovik-private-");
  ASSERT_TRUE(made.ok()) << made.error().message;
  const auto mode = std::filesystem::status(made.value().path()).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_TRUE(isOwnedByCurrentUser(made.value().path()));
  EXPECT_FALSE(isOwnedByCurrentUser(made.value().path() / "missing"));
  auto again = createPrivateDirectory(made.value().path());
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value());
  EXPECT_EQ(isOwnedByCurrentUser("/"), ::geteuid() == 0);
}
#endif

TEST(TempDir, FailsAfterTriesWhenParentIsMissing) {
  auto parent = temporaryDirectory();
  ASSERT_TRUE(parent.ok());
  auto made = createUniqueDirectory(parent.value() / "tovik-no-such-parent-dir" / "deeper", "x-", 10);
  EXPECT_FALSE(made.ok());
}

TEST(TempDir, RemovalTakesReadOnlyFilesAndNestedFolders) {
  auto made = makeTemporaryDirectory("tovik-remove-test-");
  ASSERT_TRUE(made.ok());
  std::filesystem::path root;
  {
    TemporaryDirectory dir = std::move(made).value();
    root = dir.path();
    std::filesystem::create_directories(root / "a" / "b");
    const auto file = root / "a" / "b" / "locked.txt";
    std::ofstream(file) << "data";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(removeTree(root).ok()); // already gone: no error
}

} // namespace
} // namespace tovik::platform
