#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tovik::installer {

// Puts the payload's items into the install directory so that a failure at any point
// leaves the previous copy whole: every item is first built complete in a staging folder
// beside the install directory (a folder item as the old one merged with the new, so files
// only an older package had stay), then the old items are moved aside and the new ones
// moved in, each a rename on one file system. A failed rename moves everything back.
// Items the payload does not hold (the language file, models, logs) are never touched.
class PayloadSwap {
public:
  PayloadSwap(std::filesystem::path payload, std::filesystem::path installDir, std::vector<std::string> skipped)
      : payload_(std::move(payload)), installDir_(std::move(installDir)), skipped_(std::move(skipped)) {}
  PayloadSwap(const PayloadSwap &) = delete;
  PayloadSwap &operator=(const PayloadSwap &) = delete;
  // Removes the staging and set-aside folders.
  ~PayloadSwap();

  // Copies into the staging folder. The install directory is not changed.
  Status stage();
  // Moves the staged items in. On failure the install directory is as it was.
  Status swap();

  // Test seam: called before each rename into the install directory; an error makes it fail there.
  std::function<Status(const std::filesystem::path &)> beforeMoveIn;

private:
  void rollBack(std::size_t movedAside, std::size_t movedIn);

  std::filesystem::path payload_;
  std::filesystem::path installDir_;
  std::vector<std::string> skipped_;
  std::filesystem::path staging_;
  std::filesystem::path setAside_;
  std::vector<std::filesystem::path> items_; // names directly inside the payload
  std::vector<bool> hadOld_;
};

} // namespace tovik::installer
