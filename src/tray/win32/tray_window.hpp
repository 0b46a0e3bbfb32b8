#pragma once

#include <windows.h>

namespace tovik::tray {

// The tray window once it exists: the owner of every message box.
[[nodiscard]] HWND trayWindow();

} // namespace tovik::tray
