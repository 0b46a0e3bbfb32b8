#pragma once

#include "common/error.hpp"

#include <filesystem>

// Per-user folders. Windows: the shell's known folders. Linux: the XDG base directories.
namespace tovik::platform {

// The per-user temporary directory.
[[nodiscard]] Result<std::filesystem::path> temporaryDirectory();
// %LOCALAPPDATA%, or ${XDG_DATA_HOME:-~/.local/share}.
[[nodiscard]] Result<std::filesystem::path> localAppDataDirectory();
// %USERPROFILE%, or $HOME.
[[nodiscard]] Result<std::filesystem::path> userProfileDirectory();
// %APPDATA%, or ${XDG_CONFIG_HOME:-~/.config}.
[[nodiscard]] Result<std::filesystem::path> roamingAppDataDirectory();

} // namespace tovik::platform
