#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes small ZIP archives in memory, including the malformed ones a real archiver
// would refuse to make: names that leave the folder, wrong checksums, odd attributes.
namespace tovik::launcher::testing {

struct ZipTestEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  std::uint32_t externalAttributes = 0100644U << 16U;
  std::uint16_t madeBySystem = 3; // Unix
  bool corruptCrc = false;
};

[[nodiscard]] ZipTestEntry fileEntry(std::string name, std::string data, unsigned mode = 0644, bool deflate = false);
// A directory entry as Unix archivers record it: S_IFDIR mode plus the MS-DOS bit.
[[nodiscard]] ZipTestEntry directoryEntry(std::string name);

[[nodiscard]] std::vector<std::byte> buildZip(const std::vector<ZipTestEntry> &entries);

} // namespace tovik::launcher::testing
