#pragma once

#include "common/error.hpp"

#include <filesystem>

namespace tovik::installer {

// Empties the visible extension folder and fills it with a copy of `source`'s contents.
// A link (symbolic link, junction) inside it is removed as a link: what it points at,
// which may lie anywhere, is never entered or emptied. A folder that is itself a link is
// replaced by a real one. Errors on single entries are ignored, as for hidden files that
// Chrome holds open; the copy's errors are not.
Status refreshExtensionFolder(const std::filesystem::path &folder, const std::filesystem::path &source);

} // namespace tovik::installer
