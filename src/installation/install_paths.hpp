#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string>

namespace tovik::installation {

// Program files carry this suffix (".exe" on Windows).
[[nodiscard]] std::string executableName(std::string_view stem);

// Everything the installer reads or writes, per user.
struct InstallPaths {
  std::filesystem::path payload;         // the unpacked package's payload, beside installer/
  std::filesystem::path installDir;      // <local application data>/Tovik-AI-Sayvo
  std::filesystem::path extensionFolder; // <home>/Tovik AI Sayvo Extension, loaded by Chrome
  std::filesystem::path configDir;       // %APPDATA%, or ${XDG_CONFIG_HOME:-~/.config}
  std::filesystem::path localDataDir;    // %LOCALAPPDATA%, or ${XDG_DATA_HOME:-~/.local/share}

  [[nodiscard]] std::filesystem::path logFile() const { return installDir / "Logs" / "install.log"; }
  [[nodiscard]] std::filesystem::path controller() const;
  [[nodiscard]] std::filesystem::path helper() const;
  [[nodiscard]] std::filesystem::path languageFile() const { return installDir / "language-selection.txt"; }
  [[nodiscard]] std::filesystem::path setupUrlFile() const { return installDir / "setup-url.txt"; }
  [[nodiscard]] std::filesystem::path updateUrlFile() const { return installDir / "update-url.txt"; }
  [[nodiscard]] std::filesystem::path trayReady() const { return installDir / "tray.ready"; }
  [[nodiscard]] std::filesystem::path trayPid() const { return installDir / "tray.pid"; }
  [[nodiscard]] std::filesystem::path modelRoot() const { return installDir / "whisper-models"; }
  [[nodiscard]] std::filesystem::path icon() const { return installDir / "assets" / "full-app-icon.ico"; }
};

// The paths for the installer program at `installerProgram` (<root>/installer/<program>).
[[nodiscard]] Result<InstallPaths> installPaths(const std::filesystem::path &installerProgram);
// The same per-user places without a package (the uninstaller's view; `payload` stays empty).
[[nodiscard]] Result<InstallPaths> userInstallPaths();

} // namespace tovik::installation
