#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tovik::installer {

// Google Chrome where it is usually installed: Windows under Program Files or the user's
// local application data; Linux google-chrome or chromium on the search path, then the
// usual folders.
[[nodiscard]] std::optional<std::filesystem::path> findChrome();

// Starts Chrome on `page`, which comes after "--" so that Chrome takes it as an address
// whatever it holds, never as a switch.
Status openInChrome(const std::filesystem::path &chrome, const std::string &page);

} // namespace tovik::installer
