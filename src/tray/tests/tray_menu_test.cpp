#include "common/build_info.hpp"
#include "tray/language_menu.hpp"
#include "tray/model_status.hpp"
#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

namespace tovik::tray {
namespace {

std::vector<std::string> labels(const std::vector<MenuEntry> &entries) {
  std::vector<std::string> out;
  for (const auto &entry : entries) {
    out.push_back(entry.kind == MenuEntry::Kind::separator ? "-" : entry.label);
  }
  return out;
}

// The status line's text, ending in this build's version.
std::string withVersion(const std::string &state) {
  return state + "      v" + std::string(kVersionText);
}

std::vector<int> checkedIds(const MenuEntry &submenu) {
  std::vector<int> out;
  for (const auto &entry : submenu.children) {
    if (entry.checked) {
      out.push_back(entry.id);
    }
  }
  return out;
}

// The status line follows the model's state in /health; a body without it (an older
// helper) or a ready model leaves "Status: Running".
TEST(TrayMenu, StatusLineShowsTheModelDownload) {
  const std::pair<const char *, std::string> cases[] = {
      {R"({"ok": true, "model": {"state": "downloading", "name": "base", "received": 42, "total": 100,
           "percent": 42}})",
       withVersion("Downloading speech model: 42 %")},
      {R"({"ok": true, "model": {"state": "downloading", "name": "base", "received": 0, "total": 0}})",
       withVersion("Downloading speech model...")},
      {R"({"ok": true, "model": {"state": "failed", "name": "base", "reason": "download failed"}})",
       withVersion("Speech model: waiting to download")},
      {R"({"ok": true, "model": {"state": "ready", "name": "base"}})", withVersion("Status: Running")},
      {R"({"ok": true})", withVersion("Status: Running")},
      {"not json", withVersion("Status: Running")},
  };
  for (const auto &[body, line] : cases) {
    MenuState state;
    state.helperRunning = true;
    state.modelStatus = modelStatusText(body);
    EXPECT_EQ(buildTrayMenu(state).front().label, line) << body;
  }
  EXPECT_EQ(statusLine(false, "Downloading speech model: 42 %"), withVersion("Status: Stopped"));
}

TEST(TrayMenu, OrderLabelsAndTheDisabledStatusLine) {
  MenuState state;
  state.helperRunning = true;
  state.language = "en";
  auto menu = buildTrayMenu(state);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{withVersion("Status: Running"), "Voice", "Dictation Language", "-",
                                                    "Restart Sayvo", "User Manual", "-", "Quit Tovik AI Sayvo"}));
  EXPECT_EQ(menu[0].id, kStatusItem);
  EXPECT_FALSE(menu[0].enabled);
  state.helperRunning = false;
  EXPECT_EQ(buildTrayMenu(state)[0].label, withVersion("Status: Stopped"));

  state.offerUpdates = state.offerUninstall = true;
  EXPECT_EQ(labels(buildTrayMenu(state)),
            (std::vector<std::string>{withVersion("Status: Stopped"), "Voice", "Dictation Language", "-",
                                      "Check for Updates...", "Restart Sayvo", "User Manual", "-",
                                      "Uninstall Tovik AI Sayvo...", "Quit Tovik AI Sayvo"}));
}

TEST(TrayMenu, LanguageSubmenuHasSixteenEntriesWithOneCheck) {
  MenuState state;
  state.language = "fr";
  const auto languages = buildTrayMenu(state)[2];
  ASSERT_EQ(languages.children.size(), 16U);
  EXPECT_EQ(languages.children[0].label, "Automatic detection");
  EXPECT_EQ(languages.children[0].id, 1100);
  EXPECT_EQ(languages.children[15].label, "Türkçe - Turkish");
  EXPECT_EQ(languages.children[15].id, 1115);
  EXPECT_EQ(checkedIds(languages), std::vector<int>{1104});
}

TEST(TrayMenu, VoiceChecks) {
  struct Case {
    std::string selection;
    std::vector<int> checked;
  };
  const std::vector<Case> cases = {
      {"", {1010}},
      {"microsoft DAVID desktop", {1012}},
      // A stored voice that is not offered: nothing is checked, not even the default.
      {"Microsoft Hazel Desktop", {}},
  };
  for (const auto &c : cases) {
    MenuState state;
    state.voiceSelection = c.selection;
    state.voiceChoices = {"Microsoft Zira Desktop", "Microsoft David Desktop"};
    const auto voices = buildTrayMenu(state)[1];
    EXPECT_EQ(labels(voices.children),
              (std::vector<std::string>{"System Default", "Microsoft Zira Desktop", "Microsoft David Desktop"}));
    EXPECT_EQ(checkedIds(voices), c.checked) << c.selection;
  }
}

} // namespace
} // namespace tovik::tray
