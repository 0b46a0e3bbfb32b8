#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

TEST(KnownFolders, AllResolveToAbsolutePaths) {
  for (auto lookup : {temporaryDirectory, localAppDataDirectory, userProfileDirectory, roamingAppDataDirectory}) {
    auto folder = lookup();
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_TRUE(folder.value().is_absolute()) << folder.value();
  }
}

TEST(KnownFolders, TemporaryDirectoryExists) {
  auto folder = temporaryDirectory();
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder.value()));
}

} // namespace
} // namespace tovik::platform
