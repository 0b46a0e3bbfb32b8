#pragma once

#include <cstdint>
#include <string>

namespace tovik::platform {

// From the operating system's secure generator; names built from these cannot be guessed.
[[nodiscard]] std::uint32_t randomUint32();
[[nodiscard]] std::string randomHex(std::size_t bytes);

} // namespace tovik::platform
