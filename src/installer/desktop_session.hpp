#pragma once

namespace tovik::installer {

// Whether the tray program can run now: Windows always; Linux when a graphical display is
// named (DISPLAY or WAYLAND_DISPLAY). Over a plain ssh session the product is installed and
// starts at the next desktop sign-in instead.
[[nodiscard]] bool desktopSessionPresent();

} // namespace tovik::installer
