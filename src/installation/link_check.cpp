#include "installation/link_check.hpp"

#include <vector>

namespace tovik::installation {

namespace fs = std::filesystem;

void removeWithoutFollowing(const fs::path &entry) {
  std::error_code ec;
  if (isLinkOrJunction(entry)) {
    removeLink(entry);
    return;
  }
  if (fs::is_directory(fs::symlink_status(entry, ec))) {
    std::vector<fs::path> children;
    for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
      children.push_back(it->path());
    }
    for (const auto &child : children) {
      removeWithoutFollowing(child);
    }
    fs::remove(entry, ec);
    return;
  }
  fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add, ec); // read-only files too
  fs::remove(entry, ec);
}

} // namespace tovik::installation
