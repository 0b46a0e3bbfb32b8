#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::launcher {

inline constexpr std::string_view kTemporaryRootPrefix = "Tovik-AI-Sayvo-Installer-";
inline constexpr int kTemporaryRootTries = 10000;

// <root>/installer/Install-Tovik-AI-Sayvo, with ".exe" on Windows.
[[nodiscard]] std::filesystem::path installerProgram(const std::filesystem::path &temporaryRoot);

// The whole run: a new temporary root below `temporaryParent`, the bundle unpacked into
// it, the installer started hidden in it with `arguments` and waited for, and the root
// removed on every way out. Nothing is reported: every failure ends the run quietly.
// Returns the installer's exit status, or 1 when it could not be run.
int runLauncher(std::span<const std::byte> bundle, const std::filesystem::path &temporaryParent,
                const std::vector<std::string> &arguments = {}) noexcept;

} // namespace tovik::launcher
