// Loaded into the tray process by tray_probe's window hook: menus belong to the process
// that made them (Wine does not answer menu questions from another process), so the
// open popup menus are read here and written as JSON beside this library.
#include "platform/win32/wide.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr UINT kGetMenuHandle = 0x01E1; // MN_GETHMENU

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

std::string describe(HWND popup, HMENU menu) {
  std::string out = "[";
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const auto position = static_cast<UINT>(i);
    const UINT state = ::GetMenuState(menu, position, MF_BYPOSITION);
    HMENU submenu = ::GetSubMenu(menu, i);
    wchar_t text[256] = {};
    ::GetMenuStringW(menu, position, text, 255, MF_BYPOSITION);
    RECT rect{};
    if (popup != nullptr) {
      ::GetMenuItemRect(popup, menu, position, &rect);
    }
    out += i > 0 ? "," : "";
    out += "{\"label\":" + jsonString(tovik::platform::win32::toUtf8(text));
    out += ",\"id\":" + std::to_string(submenu == nullptr ? static_cast<int>(::GetMenuItemID(menu, i)) : 0);
    out += ",\"checked\":" + std::string((state & MF_CHECKED) != 0 ? "true" : "false");
    out += ",\"disabled\":" + std::string((state & (MF_GRAYED | MF_DISABLED)) != 0 ? "true" : "false");
    out += ",\"separator\":" + std::string((state & MF_SEPARATOR) != 0 ? "true" : "false");
    out += ",\"rect\":[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom) + "]";
    out += ",\"children\":" + (submenu != nullptr ? describe(nullptr, submenu) : std::string("[]")) + "}";
  }
  return out + "]";
}

void writeOpenMenus() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&writeOpenMenus), &self);
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring file(path);
  file = file.substr(0, file.find_last_of(L"\\/") + 1) + L"open-menus.json";

  // Popups in the order they opened: the main menu first, then any open submenu.
  std::string json = "[";
  HWND window = nullptr;
  bool first = true;
  while ((window = ::FindWindowExW(nullptr, window, L"#32768", nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != ::GetCurrentProcessId() || ::IsWindowVisible(window) == FALSE) {
      continue;
    }
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(window, kGetMenuHandle, 0, 0));
    json += first ? "" : ",";
    json += describe(window, menu);
    first = false;
  }
  json += "]";
  std::ofstream out(std::filesystem::path(file), std::ios::binary | std::ios::trunc);
  out << json;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK menuReaderHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto *message = reinterpret_cast<const CWPSTRUCT *>(lParam);
    if (message->message == ::RegisterWindowMessageW(L"TovikTrayProbeReadMenus")) {
      writeOpenMenus();
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
