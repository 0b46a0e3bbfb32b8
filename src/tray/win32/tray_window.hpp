#pragma once

#include <windows.h>

namespace tovik::tray {

// The tray window once it exists: the owner of every message box.
[[nodiscard]] HWND trayWindow();
// The update download's window while it is open, else null: the loop hands it its keys
// (Tab, Enter, Escape for Cancel).
[[nodiscard]] HWND openDownloadWindowHandle();

} // namespace tovik::tray
