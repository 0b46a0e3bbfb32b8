// Stands in for chrome.exe in the Wine tests of --open-extensions: one window with an
// address field; whatever is typed into it, and the command line, are written beside
// this program (typed.txt, arguments.txt). Ends 1 s after typing stops, or after 15 s.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND g_field = nullptr;
std::wstring g_folder;
std::wstring g_seen;
int g_quietTicks = 0;

void writeFile(const wchar_t *name, const std::wstring &text) {
  FILE *file = _wfopen((g_folder + name).c_str(), L"wb");
  if (file == nullptr) {
    return;
  }
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), file);
  std::fclose(file);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_TIMER: {
    wchar_t text[512] = {};
    ::GetWindowTextW(g_field, text, 511);
    writeFile(L"typed.txt", text);
    g_quietTicks = g_seen == text ? g_quietTicks + 1 : 0;
    g_seen = text;
    if (!g_seen.empty() && g_quietTicks >= 10) {
      ::DestroyWindow(window);
    }
    return 0;
  }
  case WM_SETFOCUS:
    ::SetFocus(g_field);
    return 0;
  case WM_DESTROY:
    ::PostQuitMessage(0);
    return 0;
  default:
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  g_folder = path;
  g_folder = g_folder.substr(0, g_folder.find_last_of(L"\\/") + 1);
  writeFile(L"arguments.txt", ::GetCommandLineW());

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"FakeChromeWindow";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowExW(0, L"FakeChromeWindow", L"about:blank - Chrome", WS_OVERLAPPEDWINDOW, 100, 100, 500,
                                  200, nullptr, nullptr, instance, nullptr);
  g_field = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 460, 24,
                              window, nullptr, instance, nullptr);
  ::ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  ::SetTimer(window, 1, 100, nullptr);
  ::SetTimer(window, 2, 15000, [](HWND target, UINT, UINT_PTR, DWORD) { ::DestroyWindow(target); });
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
