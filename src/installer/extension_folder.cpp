#include "installer/extension_folder.hpp"

#include "common/paths.hpp"
#include "installer/link_check.hpp"
#include "installer/tree_copy.hpp"

#include <vector>

namespace tovik::installer {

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
