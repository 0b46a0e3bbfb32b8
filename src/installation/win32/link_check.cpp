#include "installation/link_check.hpp"

#include <windows.h>

namespace tovik::installation {

bool isLinkOrJunction(const std::filesystem::path &entry) {
  const DWORD attributes = ::GetFileAttributesW(entry.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void removeLink(const std::filesystem::path &entry) {
  const DWORD attributes = ::GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  ::SetFileAttributesW(entry.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // A directory link or junction is removed as a directory entry; its target is not opened.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::RemoveDirectoryW(entry.c_str());
  } else {
    ::DeleteFileW(entry.c_str());
  }
}

bool pathsIgnoreCase() {
  return true;
}

} // namespace tovik::installation
