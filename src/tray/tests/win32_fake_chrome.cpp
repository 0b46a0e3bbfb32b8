// Stands in for chrome.exe in the Wine tests of --open-extensions: one window with an
// address field; whatever is typed into it, and the command line, are written beside
// this program (typed.txt, arguments.txt). Ends 1 s after typing stops, or after 15 s
// (60 s with --stay-open).
//
// Like Chrome, a second start while one runs hands its --new-window over to the running
// one and ends: the running one opens another window, whose field goes to typed-new.txt.
// running.txt exists while a copy with windows runs, so a test can wait for it to end.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kOpenNewWindow = WM_APP + 1;

HINSTANCE programInstance = nullptr;
HWND mainWindow = nullptr;
HWND addressField = nullptr;
HWND newAddressField = nullptr;
std::wstring ownFolder;
std::wstring lastSeen;
int quietTicks = 0;

void writeFile(const wchar_t *name, const std::wstring &text) {
  FILE *file = _wfopen((ownFolder + name).c_str(), L"wb");
  if (file == nullptr) {
    return;
  }
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), file);
  std::fclose(file);
}

std::wstring fieldText(HWND field) {
  wchar_t text[512] = {};
  ::GetWindowTextW(field, text, 511);
  return text;
}

// A top-level window with an address field; returns the field.
HWND openWindow(int x, int show) {
  HWND window = ::CreateWindowExW(0, L"FakeChromeWindow", L"about:blank - Chrome", WS_OVERLAPPEDWINDOW, x, 100, 500,
                                  200, nullptr, nullptr, programInstance, nullptr);
  HWND field = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 460, 24,
                                 window, nullptr, programInstance, nullptr);
  ::ShowWindow(window, show);
  return field;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_TIMER: {
    const std::wstring text = fieldText(addressField);
    writeFile(L"typed.txt", text);
    std::wstring seen = text;
    if (newAddressField != nullptr) {
      const std::wstring typedNew = fieldText(newAddressField);
      writeFile(L"typed-new.txt", typedNew);
      seen += L"|" + typedNew;
    }
    const bool typed = seen != L"" && seen != L"|";
    quietTicks = lastSeen == seen ? quietTicks + 1 : 0;
    lastSeen = seen;
    if (typed && quietTicks >= 10) {
      ::DestroyWindow(mainWindow);
    }
    return 0;
  }
  case kOpenNewWindow:
    if (newAddressField == nullptr) {
      newAddressField = openWindow(200, SW_SHOWNORMAL);
    }
    return 0;
  case WM_SETFOCUS:
    ::SetFocus(::GetWindow(window, GW_CHILD));
    return 0;
  case WM_DESTROY:
    if (window == mainWindow) {
      ::PostQuitMessage(0);
    }
    return 0;
  default:
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
  programInstance = instance;
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  ownFolder = path;
  ownFolder = ownFolder.substr(0, ownFolder.find_last_of(L"\\/") + 1);
  const std::wstring commandLine = ::GetCommandLineW();
  writeFile(L"arguments.txt", commandLine);

  if (HWND running = ::FindWindowW(L"FakeChromeWindow", nullptr)) {
    ::PostMessageW(running, kOpenNewWindow, 0, 0);
    return 0;
  }

  writeFile(L"running.txt", L"running");

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"FakeChromeWindow";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  ::RegisterClassW(&windowClass);
  addressField = openWindow(100, show == SW_HIDE ? SW_SHOWNORMAL : show);
  mainWindow = ::GetParent(addressField);
  ::SetTimer(mainWindow, 1, 100, nullptr);
  const bool stayOpen = commandLine.find(L"--stay-open") != std::wstring::npos;
  ::SetTimer(mainWindow, 2, stayOpen ? 60000 : 15000,
             [](HWND target, UINT, UINT_PTR, DWORD) { ::DestroyWindow(target); });
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  _wremove((ownFolder + L"running.txt").c_str());
  return 0;
}
