#pragma once

#include "common/error.hpp"

#include <filesystem>

namespace tovik::platform {

// The absolute path of the running executable; companion files are found beside it.
[[nodiscard]] Result<std::filesystem::path> currentExecutablePath();

} // namespace tovik::platform
