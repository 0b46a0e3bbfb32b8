#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string>

namespace tovik::installation {

// Program files carry this suffix (".exe" on Windows).
[[nodiscard]] std::string executableName(std::string_view stem);

// The files of an installed copy by their place in its folder: the one list the installer
// (which writes them) and the tray (which runs from that folder and reads them) share.
struct InstalledFiles {
  std::filesystem::path base;

  [[nodiscard]] std::filesystem::path controller() const; // the tray program
  [[nodiscard]] std::filesystem::path helper() const;
  [[nodiscard]] std::filesystem::path trayReady() const { return base / "tray.ready"; }
  [[nodiscard]] std::filesystem::path trayPid() const { return base / "tray.pid"; }
  [[nodiscard]] std::filesystem::path helperPid() const { return base / "helper.pid"; }
  [[nodiscard]] std::filesystem::path installLog() const { return base / "Logs" / "install.log"; }
  [[nodiscard]] std::filesystem::path controllerLog() const { return base / "Logs" / "controller.log"; }
  [[nodiscard]] std::filesystem::path languageSelection() const { return base / "language-selection.txt"; }
  [[nodiscard]] std::filesystem::path voiceSelection() const { return base / "voice-selection.txt"; }
  [[nodiscard]] std::filesystem::path updateStamp() const { return base / "last-update-check.txt"; }
  [[nodiscard]] std::filesystem::path setupUrlFile() const { return base / "setup-url.txt"; }
  [[nodiscard]] std::filesystem::path updateUrlFile() const { return base / "update-url.txt"; }
  // The user manual that ships with the product.
  [[nodiscard]] std::filesystem::path manual() const { return base / "MANUAL.txt"; }
  [[nodiscard]] std::filesystem::path assets() const { return base / "assets"; }
  [[nodiscard]] std::filesystem::path icon() const { return assets() / "full-app-icon.ico"; }
  [[nodiscard]] std::filesystem::path modelRoot() const { return base / "whisper-models"; }
};

// Everything the installer reads or writes, per user.
struct InstallPaths {
  std::filesystem::path payload;         // the unpacked package's payload, beside installer/
  std::filesystem::path installDir;      // <local application data>/Tovik-AI-Sayvo
  std::filesystem::path extensionFolder; // <home>/Tovik AI Sayvo Extension, loaded by Chrome
  std::filesystem::path configDir;       // %APPDATA%, or ${XDG_CONFIG_HOME:-~/.config}
  std::filesystem::path localDataDir;    // %LOCALAPPDATA%, or ${XDG_DATA_HOME:-~/.local/share}

  [[nodiscard]] InstalledFiles installed() const { return InstalledFiles{installDir}; }
};

// The paths for the installer program at `installerProgram` (<root>/installer/<program>).
[[nodiscard]] Result<InstallPaths> installPaths(const std::filesystem::path &installerProgram);
// The same per-user places without a package (the uninstaller's view; `payload` stays empty).
[[nodiscard]] Result<InstallPaths> userInstallPaths();

} // namespace tovik::installation
