#include "tray/tray_menu.hpp"

#include "common/product.hpp"
#include "common/text.hpp"
#include "tray/language_menu.hpp"

namespace tovik::tray {

namespace {
MenuEntry item(int id, std::string label, bool checked = false) {
  return MenuEntry{MenuEntry::Kind::item, id, std::move(label), checked, true, {}};
}
MenuEntry separator() {
  return MenuEntry{MenuEntry::Kind::separator, 0, {}, false, true, {}};
}
} // namespace

std::string statusLine(bool helperRunning, std::string_view modelStatus) {
  const std::string state = helperRunning && !modelStatus.empty() ? std::string(modelStatus)
                            : helperRunning                       ? "Status: Running"
                                                                  : "Status: Stopped";
  return state + "      v" + std::string(kVersionText);
}

std::vector<MenuEntry> buildTrayMenu(const MenuState &state) {
  std::vector<MenuEntry> menu;
  MenuEntry status = item(kStatusItem, statusLine(state.helperRunning, state.modelStatus));
  status.enabled = false;
  menu.push_back(status);

  MenuEntry voices{MenuEntry::Kind::submenu, 0, "Voice", false, true, {}};
  voices.children.push_back(item(kSystemDefaultVoiceItem, "System Default", state.voiceSelection.empty()));
  const std::string selected = asciiLower(state.voiceSelection);
  for (std::size_t i = 0; i < state.voiceChoices.size(); ++i) {
    const auto &name = state.voiceChoices[i];
    voices.children.push_back(
        item(kFirstVoiceItem + static_cast<int>(i), name, !selected.empty() && asciiLower(name) == selected));
  }
  menu.push_back(voices);

  MenuEntry languages{MenuEntry::Kind::submenu, 0, "Dictation Language", false, true, {}};
  for (std::size_t i = 0; i < kLanguageTable.size(); ++i) {
    const auto &entry = kLanguageTable[i];
    languages.children.push_back(
        item(kFirstLanguageItem + static_cast<int>(i), std::string(entry.label), entry.code == state.language));
  }
  menu.push_back(languages);

  menu.push_back(separator());
  if (state.offerUpdates) {
    menu.push_back(item(kCheckUpdatesItem, "Check for Updates..."));
  }
  menu.push_back(item(kRestartItem, "Restart Sayvo"));
  menu.push_back(item(kUserManualItem, "User Manual"));
  menu.push_back(separator());
  if (state.offerUninstall) {
    menu.push_back(item(kUninstallItem, "Uninstall Tovik AI Sayvo..."));
  }
  menu.push_back(item(kQuitItem, "Quit Tovik AI Sayvo"));
  return menu;
}

} // namespace tovik::tray
