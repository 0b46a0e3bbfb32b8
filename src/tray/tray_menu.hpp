#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik::tray {

// Menu command ids; other programs (and the installer's tests) rely on them.
enum MenuId : int {
  kStatusItem = 1001,
  kCheckUpdatesItem = 1002,
  kRestartItem = 1003,
  kUserManualItem = 1004,
  kUninstallItem = 1005,
  kQuitItem = 1006,
  kSystemDefaultVoiceItem = 1010,
  kFirstVoiceItem = 1011,
  kFirstLanguageItem = 1100,
};

struct MenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  int id = 0;
  std::string label;
  bool checked = false;
  bool enabled = true;
  std::vector<MenuEntry> children;

  friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};

// What the menu shows; gathered off the UI thread where it is slow to learn.
struct MenuState {
  bool helperRunning = false;
  // The speech model's download while it runs ("Downloading speech model: 42 %").
  std::string modelStatus;
  std::string voiceSelection;
  std::vector<std::string> voiceChoices;
  std::string language;
  // The updater and the uninstaller add their items when they are present.
  bool offerUpdates = false;
  bool offerUninstall = false;

  friend bool operator==(const MenuState &, const MenuState &) = default;
};

// "Status: Running" or "Status: Stopped", or the model's download in its place, and the version.
[[nodiscard]] std::string statusLine(bool helperRunning, std::string_view modelStatus = {});

// Status line; Voice; Dictation Language; separator; [Check for Updates...]; Restart Sayvo;
// User Manual; separator; [Uninstall Tovik AI Sayvo...]; Quit Tovik AI Sayvo.
[[nodiscard]] std::vector<MenuEntry> buildTrayMenu(const MenuState &state);

} // namespace tovik::tray
