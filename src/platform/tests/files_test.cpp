#include "platform/files.hpp"

#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

TEST(Files, ReadPrefixStopsAtLimitAndAtEnd) {
  auto made = makeTemporaryDirectory("tovik-files-test-");
  ASSERT_TRUE(made.ok());
  const auto file = made.value().path() / "f.txt";
  ASSERT_TRUE(replaceFileAtomically(file, ".tmp-", "0123456789").ok());
  EXPECT_EQ(readFilePrefix(file, 4).value(), "0123");
  EXPECT_EQ(readFilePrefix(file, 100).value(), "0123456789");
  EXPECT_FALSE(readFilePrefix(made.value().path() / "missing", 4).ok());
}

} // namespace
} // namespace tovik::platform
