#include "launcher/zip_reader.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

namespace tovik::launcher {
namespace {

using testing::fileEntry;

std::string readEntry(const ZipArchive &archive, const ZipEntry &entry, std::size_t bufferSize) {
  auto reader = archive.openEntry(entry);
  EXPECT_TRUE(reader.ok()) << reader.error().message;
  std::string out;
  std::vector<std::byte> buffer(bufferSize);
  for (;;) {
    auto got = reader->read(buffer);
    EXPECT_TRUE(got.ok()) << got.error().message;
    if (!got.ok() || got.value() == 0) {
      return out;
    }
    out.append(reinterpret_cast<const char *>(buffer.data()), got.value());
  }
}

TEST(ZipReader, ReadsStoredAndDeflatedEntriesThroughAnyBufferSize) {
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    text += std::to_string(i) + ",";
  }
  const auto bytes = testing::buildZip({fileEntry("s", text), fileEntry("d", text, 0644, true)});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive.ok()) << archive.error().message;
  ASSERT_EQ(archive->entries().size(), 2U);
  EXPECT_EQ(archive->entries()[0].method, kMethodStored);
  EXPECT_EQ(archive->entries()[1].method, kMethodDeflate);
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20U}) {
    EXPECT_EQ(readEntry(archive.value(), archive->entries()[0], size), text) << size;
    EXPECT_EQ(readEntry(archive.value(), archive->entries()[1], size), text) << size;
  }
}

TEST(ZipReader, AttributesGiveDirectoriesAndPermissions) {
  struct Case {
    const char *name;
    std::uint16_t system;
    std::uint32_t attributes;
    bool directory;
    unsigned permissions;
  };
  const Case cases[] = {
      {"a/", 3, (0040000U | 02775U) << 16U | 0x10U, true, 0775},
      {"a", 3, (0040000U | 0755U) << 16U, true, 0755},
      {"a", 3, 0x10, true, 0},
      {"a\\", 0, 0, true, 0666},
      {"f", 3, (0100000U | 0644U) << 16U, false, 0644},
      {"f", 3, 0600U << 16U, false, 0600}, // permission bits without file-type bits
      {"f", 0, 0x20, false, 0666},
      {"f", 0, 0x21, false, 0444}, // MS-DOS read-only
      {"f", 11, 0x01, false, 0444},
  };
  for (const Case &c : cases) {
    ZipEntry entry;
    entry.name = c.name;
    entry.madeBySystem = c.system;
    entry.externalAttributes = c.attributes;
    EXPECT_EQ(entry.isDirectory(), c.directory) << c.name << " " << c.attributes;
    if (!c.directory) {
      EXPECT_EQ(entry.permissions(), c.permissions) << c.name << " " << c.attributes;
    }
  }
}

TEST(ZipReader, DamagedArchivesAreErrorsNotCrashes) {
  const auto good = testing::buildZip({fileEntry("a.txt", "some text here", 0644, true)});
  // Every truncation, and every single flipped byte, must fail cleanly or read to the end.
  for (std::size_t keep = 0; keep < good.size(); ++keep) {
    EXPECT_FALSE(ZipArchive::open(std::span(good).first(keep)).ok()) << keep;
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    auto damaged = good;
    damaged[at] ^= std::byte{0xff};
    auto archive = ZipArchive::open(damaged);
    if (!archive.ok()) {
      continue;
    }
    for (const ZipEntry &entry : archive->entries()) {
      auto reader = archive->openEntry(entry);
      if (!reader.ok()) {
        continue;
      }
      std::array<std::byte, 16> buffer{};
      for (int guard = 0; guard < 1000; ++guard) {
        auto got = reader->read(buffer);
        if (!got.ok() || got.value() == 0) {
          break;
        }
      }
    }
  }
}

TEST(ZipReader, CorruptedChecksumIsAReadErrorAtTheEnd) {
  auto entry = fileEntry("a.txt", "payload", 0644, true);
  entry.corruptCrc = true;
  const auto bytes = testing::buildZip({entry});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive.ok());
  auto reader = archive->openEntry(archive->entries()[0]);
  ASSERT_TRUE(reader.ok());
  std::array<std::byte, 64> buffer{};
  auto first = reader->read(buffer);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), 7U);
  auto end = reader->read(buffer);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().message, "checksum mismatch");
}

} // namespace
} // namespace tovik::launcher
