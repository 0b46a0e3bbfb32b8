#pragma once

#include <filesystem>

// What counts as a link differs: POSIX has symbolic links; Windows adds junctions and
// other name-surrogate reparse points, which std::filesystem does not report as links.
namespace tovik::installation {

[[nodiscard]] bool isLinkOrJunction(const std::filesystem::path &entry);
// Removes the link itself (a directory junction with RemoveDirectoryW), never its target.
void removeLink(const std::filesystem::path &entry);

// Removes one entry without following links: a link goes, its target stays; a folder's
// contents go first, read-only files too.
void removeWithoutFollowing(const std::filesystem::path &entry);

// Whether the system compares path names ignoring letter case (Windows).
[[nodiscard]] bool pathsIgnoreCase();

} // namespace tovik::installation
