#pragma once

#include <filesystem>

namespace tovik::tray {

// Every file the tray controller uses lies in its own folder, the install directory, so
// the whole tree moves together.
struct TrayPaths {
  std::filesystem::path base;

  [[nodiscard]] std::filesystem::path helper() const;
  [[nodiscard]] std::filesystem::path trayReady() const { return base / "tray.ready"; }
  [[nodiscard]] std::filesystem::path trayPid() const { return base / "tray.pid"; }
  [[nodiscard]] std::filesystem::path helperPid() const { return base / "helper.pid"; }
  [[nodiscard]] std::filesystem::path controllerLog() const { return base / "Logs" / "controller.log"; }
  [[nodiscard]] std::filesystem::path languageSelection() const { return base / "language-selection.txt"; }
  [[nodiscard]] std::filesystem::path voiceSelection() const { return base / "voice-selection.txt"; }
  [[nodiscard]] std::filesystem::path updateStamp() const { return base / "last-update-check.txt"; }
  [[nodiscard]] std::filesystem::path updateUrlFile() const { return base / "update-url.txt"; }
  // The user manual that ships with the product.
  [[nodiscard]] std::filesystem::path manual() const { return base / "MANUAL.txt"; }
  [[nodiscard]] std::filesystem::path assets() const { return base / "assets"; }
};

// The folder of the running executable; the current directory when it cannot be found.
[[nodiscard]] TrayPaths currentTrayPaths();

} // namespace tovik::tray
