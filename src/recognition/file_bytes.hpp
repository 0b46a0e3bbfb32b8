#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tovik::recognition {

// A whole file in memory; larger than `maxBytes` is an error rather than a partial read.
[[nodiscard]] Result<std::string> readWholeFile(const std::filesystem::path &file, std::uintmax_t maxBytes);

} // namespace tovik::recognition
