#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::platform {

// From the operating system's secure generator; names built from these cannot be guessed.
void fillRandomBytes(void *out, std::size_t size);
[[nodiscard]] std::uint32_t randomUint32();
[[nodiscard]] std::string randomHex(std::size_t bytes);

} // namespace tovik::platform
