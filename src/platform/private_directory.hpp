#pragma once

#include "common/error.hpp"

#include <filesystem>

namespace tovik::platform {

// Creates `path` as a directory only the current user may enter (mode 0700 from the start on
// Linux, so no other user of a shared /tmp ever sees it open; Windows gives a new folder the
// parent's access rules, and the user's temporary folder is the user's own). True when it
// was made, false when the name is already taken; any other failure is an error.
[[nodiscard]] Result<bool> createPrivateDirectory(const std::filesystem::path &path);

// The entry itself (a link is not followed) belongs to the current user. Linux: the owner
// of the inode is the effective user. Windows: always true, the user's temporary folder
// holds only the user's own entries.
[[nodiscard]] bool isOwnedByCurrentUser(const std::filesystem::path &path);

} // namespace tovik::platform
