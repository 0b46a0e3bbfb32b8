// Drives the running tray program the way a user and Explorer do, for the tests under
// Wine: opens its menu through the icon's callback message, reads the open menu back
// from its popup window, clicks items, and replays Explorer's TaskbarCreated broadcast.
#include "platform/win32/wide.hpp"

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using tovik::platform::win32::toUtf8;
using tovik::platform::win32::toWide;

constexpr UINT kTrayCallback = 0x401;
constexpr UINT kGetMenuHandle = 0x01E1; // MN_GETHMENU

HWND trayWindow() {
  return ::FindWindowW(L"TovikAISayvoWindow", nullptr);
}

std::vector<HWND> openPopups() {
  std::vector<HWND> popups;
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"#32768", nullptr)) != nullptr) {
    if (::IsWindowVisible(window) != FALSE) {
      popups.push_back(window);
    }
  }
  return popups;
}

template <typename Condition> bool waitFor(Condition condition, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

std::string jsonString(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::wstring itemText(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  ::GetMenuStringW(menu, position, text, 255, MF_BYPOSITION);
  return text;
}

// One JSON object per item: label, id, checked, disabled, separator, children.
std::string describe(HMENU menu) {
  std::string out = "[";
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const UINT position = static_cast<UINT>(i);
    const UINT state = ::GetMenuState(menu, position, MF_BYPOSITION);
    HMENU submenu = ::GetSubMenu(menu, i);
    out += i > 0 ? "," : "";
    out += "{\"label\":" + jsonString(toUtf8(itemText(menu, position)));
    out += ",\"id\":" + std::to_string(submenu == nullptr ? ::GetMenuItemID(menu, i) : 0);
    out += ",\"checked\":" + std::string((state & MF_CHECKED) != 0 ? "true" : "false");
    out += ",\"disabled\":" + std::string((state & (MF_GRAYED | MF_DISABLED)) != 0 ? "true" : "false");
    out += ",\"separator\":" + std::string((state & MF_SEPARATOR) != 0 ? "true" : "false");
    out += ",\"children\":" + (submenu != nullptr ? describe(submenu) : std::string("[]")) + "}";
  }
  return out + "]";
}

HMENU menuOf(HWND popup) {
  return reinterpret_cast<HMENU>(::SendMessageW(popup, kGetMenuHandle, 0, 0));
}

void click(int x, int y) {
  ::SetCursorPos(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, inputs, sizeof(INPUT));
}

// Clicks the item of that label in whichever open popup holds it.
bool clickLabel(const std::wstring &label) {
  for (HWND popup : openPopups()) {
    HMENU menu = menuOf(popup);
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      if (itemText(menu, static_cast<UINT>(i)) == label) {
        RECT item{};
        if (::GetMenuItemRect(popup, menu, static_cast<UINT>(i), &item) == FALSE) {
          return false;
        }
        click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        return true;
      }
    }
  }
  return false;
}

bool iconPresent(HWND tray) {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = tray;
  record.uID = 1;
  record.uFlags = NIF_TIP;
  wcscpy(record.szTip, L"Tovik AI Sayvo v3.3.0-beta");
  return ::Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) {
    std::fputs("usage: tray_probe open-menu|read-menu|click <label>...|escape|taskbar-created\n", stderr);
    return 2;
  }
  const std::wstring command = argv[1];
  HWND tray = trayWindow();
  if (tray == nullptr) {
    std::fputs("no tray window\n", stderr);
    return 1;
  }
  if (command == L"open-menu") {
    ::PostMessageW(tray, kTrayCallback, 1, WM_RBUTTONUP);
    return waitFor([] { return !openPopups().empty(); }, 10000) ? 0 : 1;
  }
  if (command == L"read-menu") {
    auto popups = openPopups();
    if (popups.empty()) {
      return 1;
    }
    // The main menu is the one holding the status line.
    for (HWND popup : popups) {
      HMENU menu = menuOf(popup);
      if (menu != nullptr && ::GetMenuItemID(menu, 0) == 1001) {
        std::printf("%s\n", describe(menu).c_str());
        return 0;
      }
    }
    return 1;
  }
  if (command == L"click") {
    for (int i = 2; i < argc; ++i) {
      const std::size_t before = openPopups().size();
      if (!waitFor([&] { return clickLabel(argv[i]); }, 5000)) {
        std::fprintf(stderr, "no item %s\n", toUtf8(argv[i]).c_str());
        return 1;
      }
      if (i + 1 < argc && !waitFor([&] { return openPopups().size() > before; }, 5000)) {
        std::fprintf(stderr, "submenu %s did not open\n", toUtf8(argv[i]).c_str());
        return 1;
      }
    }
    return waitFor([] { return openPopups().empty(); }, 5000) ? 0 : 1;
  }
  if (command == L"escape") {
    for (HWND popup : openPopups()) {
      ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    ::PostMessageW(tray, WM_CANCELMODE, 0, 0);
    return waitFor([] { return openPopups().empty(); }, 5000) ? 0 : 1;
  }
  if (command == L"taskbar-created") {
    // Explorer's restart drops every icon, then announces the new taskbar.
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof record;
    record.hWnd = tray;
    record.uID = 1;
    ::Shell_NotifyIconW(NIM_DELETE, &record);
    if (iconPresent(tray)) {
      std::fputs("the icon could not be removed\n", stderr);
      return 1;
    }
    ::SendMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    return iconPresent(tray) ? 0 : 1;
  }
  return 2;
}
