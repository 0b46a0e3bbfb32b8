// Drives the running tray program the way a user and Explorer do, for the tests under
// Wine: opens its menu through the icon's callback message, reads the open menu back
// from its popup window, clicks items, and replays Explorer's TaskbarCreated broadcast.
// For the updater's test it also reads and answers the tray's message boxes and its download
// window, adds the test server's certificate to this prefix's trusted roots, and, copied into
// an update archive as "Install Tovik AI Sayvo.exe", records where it was started.
#include "platform/win32/wide.hpp"
#include "tray/tray_identity.hpp"

#include <windows.h>

#include <shellapi.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kTrayCallback = 0x401;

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

void click(int x, int y) {
  ::SetCursorPos(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, inputs, sizeof(INPUT));
}

bool iconPresent(HWND tray) {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = tray;
  record.uID = 1;
  record.uFlags = NIF_TIP;
  const std::wstring tooltip = tovik::platform::win32::toWide(tovik::tray::trayTooltip());
  wcsncpy(record.szTip, tooltip.c_str(), std::size(record.szTip) - 1);
  return ::Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

// Another program that keeps the keyboard for `seconds`, as a chat window the user is
// typing in would; prints what reached it.
int holdForeground(const wchar_t *seconds) {
  HWND window = ::CreateWindowExW(WS_EX_TOPMOST, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 100, 300, 80,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(seconds));
  std::puts("holding");
  std::fflush(stdout);
  while (std::chrono::steady_clock::now() < until) {
    if (::GetForegroundWindow() != window) {
      ::SetForegroundWindow(window);
    }
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  wchar_t text[512] = {};
  ::GetWindowTextW(window, text, 511);
  std::printf("typed:%ls\n", text);
  return 0;
}

// The tray's message box ("#32770" titled "Tovik AI Sayvo"), or null.
HWND messageBoxWindow() {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"#32770", L"Tovik AI Sayvo")) != nullptr) {
    if (::IsWindowVisible(window) != FALSE) {
      return window;
    }
  }
  return nullptr;
}

void printUtf8(const std::wstring &text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

// Waits up to 30 s for the box and prints its text (the static control 0xFFFF).
int boxText() {
  HWND box = nullptr;
  if (!waitFor([&] { return (box = messageBoxWindow()) != nullptr; }, 30000)) {
    std::fputs("no message box\n", stderr);
    return 1;
  }
  wchar_t text[2048] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 2047);
  printUtf8(text);
  return 0;
}

// Clicks the box's button of that id (1 OK, 6 Yes, 7 No) and waits for the box to close.
int boxPress(int id) {
  HWND box = messageBoxWindow();
  HWND button = box != nullptr ? ::GetDlgItem(box, id) : nullptr;
  if (button == nullptr) {
    std::fputs("no such button\n", stderr);
    return 1;
  }
  ::PostMessageW(button, BM_CLICK, 0, 0);
  return waitFor([box] { return ::IsWindow(box) == FALSE || ::IsWindowVisible(box) == FALSE; }, 10000) ? 0 : 1;
}

// The tray's update download window, or null.
HWND downloadWindow() {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"TovikAISayvoDownload", nullptr)) != nullptr) {
    if (::IsWindowVisible(window) != FALSE) {
      return window;
    }
  }
  return nullptr;
}

// Waits up to 30 s for the download window and prints its title and its progress line.
int downloadText() {
  HWND window = nullptr;
  if (!waitFor([&] { return (window = downloadWindow()) != nullptr; }, 30000)) {
    std::fputs("no download window\n", stderr);
    return 1;
  }
  wchar_t title[256] = {};
  ::GetWindowTextW(window, title, 255);
  wchar_t text[512] = {};
  ::GetWindowTextW(::FindWindowExW(window, nullptr, L"Static", nullptr), text, 511);
  printUtf8(std::wstring(title) + L"\n" + text);
  return 0;
}

// Clicks the download window's Cancel and waits for the window to go.
int downloadCancel() {
  HWND window = downloadWindow();
  HWND button = window != nullptr ? ::GetDlgItem(window, IDCANCEL) : nullptr;
  if (button == nullptr) {
    std::fputs("no download window\n", stderr);
    return 1;
  }
  ::PostMessageW(button, BM_CLICK, 0, 0);
  return waitFor([window] { return ::IsWindow(window) == FALSE || ::IsWindowVisible(window) == FALSE; }, 10000) ? 0 : 1;
}

// Adds a PEM certificate to the current user's trusted roots of this Wine prefix.
int trustCertificate(const wchar_t *file) {
  FILE *in = _wfopen(file, L"rb");
  if (in == nullptr) {
    return 1;
  }
  std::string pem;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    pem.append(buffer, got);
  }
  std::fclose(in);
  DWORD size = 0;
  if (::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                             nullptr, nullptr) == FALSE) {
    return 1;
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) {
    return 1;
  }
  const BOOL added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  return added != FALSE ? 0 : 1;
}

// Started as the installer out of an update archive: writes its working directory and
// its arguments (space-separated) to the file TOVIK_PROBE_RECORD names.
bool recordInstallerStart(int argc, wchar_t **argv) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (_wcsicmp(name.c_str(), L"Install Tovik AI Sayvo.exe") != 0) {
    return false;
  }
  wchar_t record[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"TOVIK_PROBE_RECORD", record, MAX_PATH) == 0) {
    return true;
  }
  ::GetCurrentDirectoryW(MAX_PATH, folder);
  FILE *out = _wfopen(record, L"wb");
  if (out != nullptr) {
    std::fprintf(out, "%ls\n", folder);
    for (int i = 1; i < argc; ++i) {
      std::fprintf(out, i > 1 ? " %ls" : "%ls", argv[i]);
    }
    std::fprintf(out, "\n");
    std::fclose(out);
  }
  return true;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (recordInstallerStart(argc, argv)) {
    return 0;
  }
  if (argc >= 2 && std::wstring(argv[1]) == L"box-text") {
    return boxText();
  }
  if (argc == 3 && std::wstring(argv[1]) == L"box-press") {
    return boxPress(std::stoi(argv[2]));
  }
  if (argc == 2 && std::wstring(argv[1]) == L"download-text") {
    return downloadText();
  }
  if (argc == 2 && std::wstring(argv[1]) == L"download-cancel") {
    return downloadCancel();
  }
  if (argc == 3 && std::wstring(argv[1]) == L"trust-certificate") {
    return trustCertificate(argv[2]);
  }
  if (argc < 2) {
    std::fputs("usage: tray_probe open-menu [right-click|keyboard|select]|read-menu|click-at <x> <y>|escape|"
               "taskbar-created|hold-foreground <s>|box-text|box-press <id>|trust-certificate <pem>\n",
               stderr);
    return 2;
  }
  const std::wstring command = argv[1];
  if (command == L"hold-foreground" && argc == 3) {
    return holdForeground(argv[2]);
  }
  HWND tray = trayWindow();
  if (tray == nullptr) {
    std::fputs("no tray window\n", stderr);
    return 1;
  }
  if (command == L"open-menu") {
    // The notification the shell sends for: a right click (default), the keyboard (Enter or
    // Space on the icon: NIN_KEYSELECT, the icon's anchor in wParam), a selection (NIN_SELECT).
    const std::wstring how = argc >= 3 ? std::wstring(argv[2]) : L"right-click";
    if (how == L"keyboard") {
      ::PostMessageW(tray, kTrayCallback, MAKEWPARAM(200, 200), MAKELPARAM(WM_USER + 1, 1));
    } else if (how == L"select") {
      ::PostMessageW(tray, kTrayCallback, MAKEWPARAM(200, 200), MAKELPARAM(WM_USER, 1));
    } else {
      ::PostMessageW(tray, kTrayCallback, 1, WM_RBUTTONUP);
    }
    return waitFor([] { return !openPopups().empty(); }, 10000) ? 0 : 1;
  }
  if (command == L"read-menu") {
    auto popups = openPopups();
    if (popups.empty()) {
      return 1;
    }
    // The reader runs inside the tray process, on its UI thread, through a window hook.
    HMODULE reader = ::LoadLibraryW(L"tray_menu_reader.dll");
    auto *hook = reader != nullptr
                     ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void *>(::GetProcAddress(reader, "menuReaderHook")))
                     : nullptr;
    if (hook == nullptr) {
      std::fputs("tray_menu_reader.dll is missing\n", stderr);
      return 1;
    }
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(reader, path, MAX_PATH);
    std::wstring file(path);
    file = file.substr(0, file.find_last_of(L"\\/") + 1) + L"open-menus.json";
    ::DeleteFileW(file.c_str());
    const DWORD thread = ::GetWindowThreadProcessId(tray, nullptr);
    HHOOK installed = ::SetWindowsHookExW(WH_CALLWNDPROC, hook, reader, thread);
    if (installed == nullptr) {
      std::fprintf(stderr, "hook: %lu\n", ::GetLastError());
      return 1;
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(popups.front(), ::RegisterWindowMessageW(L"TovikTrayProbeReadMenus"), 0, 0, SMTO_BLOCK, 5000,
                          &ignored);
    ::UnhookWindowsHookEx(installed);
    FILE *json = _wfopen(file.c_str(), L"rb");
    if (json == nullptr) {
      std::fputs("the reader wrote nothing\n", stderr);
      return 1;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, json)) > 0) {
      std::fwrite(buffer, 1, got, stdout);
    }
    std::fclose(json);
    std::puts("");
    return 0;
  }
  if (command == L"click-at" && argc == 4) {
    const std::size_t before = openPopups().size();
    click(std::stoi(argv[2]), std::stoi(argv[3]));
    // A submenu opens, or the menu closes.
    return waitFor([&] { return openPopups().size() != before; }, 5000) ? 0 : 1;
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
