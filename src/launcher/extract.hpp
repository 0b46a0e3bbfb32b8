#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <filesystem>
#include <span>

namespace tovik::launcher {

inline constexpr std::string_view kInvalidBundledPath = "invalid bundled path";

// Unpacks every entry of the ZIP archive `bundle` below `destination`, in central
// directory order, and stops at the first entry that fails. An entry that would land
// outside the destination fails with "invalid bundled path". Directories get 0755;
// files get the entry's permission bits (on Windows: read-only without owner-write).
// Entries written before a failure stay on disk; the caller owns the destination.
Status extractBundle(std::span<const std::byte> bundle, const std::filesystem::path &destination);

} // namespace tovik::launcher
