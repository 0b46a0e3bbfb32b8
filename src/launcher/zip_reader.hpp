#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A reader for ZIP archives held in memory: the central directory is parsed once and
// entry data is read in place, stored or deflated, through the caller's buffer.
namespace tovik::launcher {

struct ZipEntry {
  std::string name;
  std::uint16_t madeBySystem = 0; // high byte of "version made by": 0 MS-DOS, 3 Unix, ...
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localHeaderOffset = 0;

  // A name ending in a separator, or attributes that say so.
  [[nodiscard]] bool isDirectory() const;
  // Permission bits (0777) for a file made from this entry.
  [[nodiscard]] unsigned permissions() const;
};

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// The data of one entry. read() fills the buffer and returns 0 at the end; the CRC-32 and
// the length are checked when the end is reached, and a mismatch is a read error.
class ZipEntryReader {
public:
  class Impl;

  explicit ZipEntryReader(std::unique_ptr<Impl> impl);
  ZipEntryReader(ZipEntryReader &&) noexcept;
  ZipEntryReader &operator=(ZipEntryReader &&) noexcept;
  ZipEntryReader(const ZipEntryReader &) = delete;
  ZipEntryReader &operator=(const ZipEntryReader &) = delete;
  ~ZipEntryReader();

  [[nodiscard]] Result<std::size_t> read(std::span<std::byte> buffer);

private:
  std::unique_ptr<Impl> impl_;
};

class ZipArchive {
public:
  // Reads the central directory of the archive that fills `bytes` exactly. The bytes
  // must outlive the archive and its readers.
  [[nodiscard]] static Result<ZipArchive> open(std::span<const std::byte> bytes);

  [[nodiscard]] const std::vector<ZipEntry> &entries() const { return entries_; }
  [[nodiscard]] Result<ZipEntryReader> openEntry(const ZipEntry &entry) const;

private:
  ZipArchive(std::span<const std::byte> bytes, std::vector<ZipEntry> entries)
      : bytes_(bytes), entries_(std::move(entries)) {}

  std::span<const std::byte> bytes_;
  std::vector<ZipEntry> entries_;
};

} // namespace tovik::launcher
