#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform {

// The variable's value as UTF-8, or nothing when it is not set.
[[nodiscard]] std::optional<std::string> environmentVariable(std::string_view name);

} // namespace tovik::platform
