#pragma once

#include <string>

namespace tovik::tray {

// The desktop's language as a locale name (de_DE.UTF-8 on Linux, de-DE on Windows); empty when unknown.
[[nodiscard]] std::string desktopLocaleName();

} // namespace tovik::tray
