#pragma once

#include <cstddef>
#include <span>

namespace tovik::launcher {

// The package compiled into this executable, read in place (empty if it is missing).
[[nodiscard]] std::span<const std::byte> embeddedBundle();

} // namespace tovik::launcher
