#include "installation/link_check.hpp"

namespace tovik::installation {

bool isLinkOrJunction(const std::filesystem::path &entry) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(entry, ec));
}

void removeLink(const std::filesystem::path &entry) {
  std::error_code ec;
  std::filesystem::remove(entry, ec); // unlink: the target is untouched
}

bool pathsIgnoreCase() {
  return false;
}

} // namespace tovik::installation
