#include "platform/mapped_file.hpp"

#include "platform/files.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik::platform {
namespace {

TEST(MappedFile, MapsRangesAtAnyOffsetThatOutliveTheFile) {
  auto made = makeTemporaryDirectory("tovik-mapped-file-test-");
  ASSERT_TRUE(made.ok());
  const auto path = made.value().path() / "model.bin";
  // Past one Windows allocation granule (64 KiB), so views start between boundaries.
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i * 7 % 251);
  }
  ASSERT_TRUE(replaceFileAtomically(path, ".tmp-", content).ok());
  std::vector<MappedRange> ranges;
  struct Piece {
    std::uint64_t offset;
    std::size_t length;
  };
  const Piece pieces[] = {{0, 1}, {4095, 3}, {65535, 70000}, {131073, 68927}, {199999, 1}};
  {
    auto file = MappedFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(file.value().size(), content.size());
    for (const Piece piece : pieces) {
      auto range = file.value().map(piece.offset, piece.length);
      ASSERT_TRUE(range.ok()) << range.error().message;
      ranges.push_back(std::move(range).value());
    }
    EXPECT_TRUE(file.value().map(10, 0).value().bytes().empty());
    EXPECT_FALSE(file.value().map(199999, 2).ok());
    EXPECT_FALSE(file.value().map(200001, 0).ok());
  }
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto bytes = ranges[i].bytes();
    ASSERT_EQ(bytes.size(), pieces[i].length);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
              content.substr(pieces[i].offset, pieces[i].length));
  }
}

TEST(MappedFile, AMissingFileAndAnEmptyOneAreToldApart) {
  auto made = makeTemporaryDirectory("tovik-mapped-file-test-");
  ASSERT_TRUE(made.ok());
  const auto missing = MappedFile::open(made.value().path() / "missing.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("missing.bin"), std::string::npos);
  const auto empty = made.value().path() / "empty.bin";
  ASSERT_TRUE(replaceFileAtomically(empty, ".tmp-", "").ok());
  auto file = MappedFile::open(empty);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value().size(), 0U);
  EXPECT_TRUE(file.value().map(0, 0).value().bytes().empty());
}

} // namespace
} // namespace tovik::platform
