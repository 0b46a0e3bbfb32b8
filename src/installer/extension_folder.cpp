#include "installer/extension_folder.hpp"

#include "common/paths.hpp"
#include "installation/link_check.hpp"
#include "installer/tree_copy.hpp"

#include <vector>

namespace tovik::installer {

namespace fs = std::filesystem;
using installation::isLinkOrJunction;
using installation::removeLink;
using installation::removeWithoutFollowing;

Status refreshExtensionFolder(const fs::path &folder, const fs::path &source) {
  std::error_code ec;
  if (isLinkOrJunction(folder)) {
    removeLink(folder);
  }
  fs::create_directories(folder, ec);
  if (ec) {
    return Error{"create " + folder.string() + ": " + ec.message()};
  }
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  for (const auto &entry : entries) {
    removeWithoutFollowing(entry);
  }
  if (auto copied = copyTree(source, folder); !copied) {
    return copied.error().wrap("copy the extension to " + pathToUtf8(folder));
  }
  return {};
}

} // namespace tovik::installer
