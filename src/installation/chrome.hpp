#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::installation {

// An environment variable's value, or nothing when it is unset.
using VariableLookup = std::function<std::optional<std::string>(std::string_view)>;

// Google Chrome where it is usually installed, found the one way the installer and the tray
// share, so both agree on whether it is there. Windows: chrome.exe, a regular file, under
// Program Files, Program Files (x86), then the user's local application data. Linux:
// google-chrome, google-chrome-stable, chromium, chromium-browser in the absolute folders of
// the search path (a relative one would depend on where we run), then Chrome's and
// Chromium's own install places; an executable regular file each.
[[nodiscard]] std::optional<std::filesystem::path> findChrome();
// The same with the environment read through `variable` (tests).
[[nodiscard]] std::optional<std::filesystem::path> findChrome(const VariableLookup &variable);

// Starts Chrome on `page`, which comes after "--" so that Chrome takes it as an address
// whatever it holds, never as a switch.
Status openInChrome(const std::filesystem::path &chrome, const std::string &page);

} // namespace tovik::installation
