#include "installation/registration.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "installation/path_rules.hpp"
#include "platform/files.hpp"

#include <algorithm>

namespace tovik::installation {

namespace fs = std::filesystem;

namespace {

constexpr const char *kEntryName = "tovik-ai-sayvo.desktop";

// A desktop entry is line based: a path with a line break or other control character
// could add keys of its own, so such a path is refused.
bool plainText(const std::string &text) {
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

Result<std::string> desktopEntry(const InstallPaths &paths, bool autostart) {
  const std::string controller = pathToUtf8(paths.installed().controller());
  const std::string folder = pathToUtf8(paths.installDir);
  const std::string icon = pathToUtf8(paths.installDir / "assets" / "app-icon-256.png");
  if (!plainText(controller) || !plainText(icon)) {
    return Error{"the install folder's path holds control characters"};
  }
  std::string text = "[Desktop Entry]\n"
                     "Type=Application\n"
                     // The newest version Debian 12's desktop-file-validate knows (1.5 is refused).
                     "Version=1.4\n"
                     "Name=" +
                     std::string(kProductName) +
                     "\n"
                     "Comment=Private, local voice for AI chat websites\n"
                     "Exec=" +
                     desktopExecArgument(controller) +
                     "\n"
                     "Path=" +
                     folder +
                     "\n"
                     "Icon=" +
                     icon +
                     "\n"
                     "Terminal=false\n"
                     "Categories=Utility;Accessibility;\n"
                     "StartupNotify=false\n";
  if (autostart) {
    text += "X-GNOME-Autostart-enabled=true\n";
  } else {
    // The launcher's right-click menu: the tray's commands, reachable where no tray icon is shown.
    struct Action {
      const char *key;
      std::string name;
      const char *option;
    };
    const Action actions[] = {
        {"RestartHelper", "Restart Sayvo", "--restart-helper"},
        {"CheckForUpdates", "Check for Updates...", "--check-updates"},
        {"Uninstall", "Uninstall " + std::string(kProductName), "--uninstall"},
        {"Quit", "Quit " + std::string(kProductName), "--request-quit"},
    };
    text += "Actions=";
    for (const Action &action : actions) {
      text += std::string(action.key) + ";";
    }
    text += "\n";
    for (const Action &action : actions) {
      text += "\n[Desktop Action " + std::string(action.key) + "]\nName=" + action.name +
              "\nExec=" + desktopExecArgument(controller) + " " + action.option + "\n";
    }
  }
  return text;
}

Status writeEntry(const fs::path &folder, const std::string &content) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return Error{"create " + pathToUtf8(folder) + ": " + ec.message()};
  }
  return platform::replaceFileAtomically(folder / kEntryName, ".tovik-entry-", content);
}

} // namespace

Status createMenuEntry(const InstallPaths &paths) {
  auto entry = desktopEntry(paths, false);
  if (!entry) {
    return entry.error();
  }
  return writeEntry(paths.localDataDir / "applications", entry.value());
}

Status enableStartAtLogin(const InstallPaths &paths) {
  auto entry = desktopEntry(paths, true);
  if (!entry) {
    return entry.error();
  }
  return writeEntry(paths.configDir / "autostart", entry.value());
}

Status createUninstallEntry(const InstallPaths & /*paths*/) {
  return {};
}

void removeOldDesktopShortcut(const InstallPaths & /*paths*/) {}

std::vector<fs::path> registrationEntries(const InstallPaths &paths) {
  return {paths.localDataDir / "applications" / kEntryName, paths.configDir / "autostart" / kEntryName};
}

Result<fs::path> registeredInstallDirectory(const InstallPaths &paths) {
  return paths.installDir;
}

Status removeUninstallEntry() {
  return {};
}

} // namespace tovik::installation
