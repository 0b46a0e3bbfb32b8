// Drives and observes the Windows installer under Wine for install_end_to_end.py.
//   install_probe click-install [seconds]   clicks Install on the first prompt
//   install_probe wait-window <title> [seconds]
//   install_probe close-box <title> [seconds] clicks OK on a message box
//   install_probe read-link <file.lnk>      prints target, arguments, working folder, description
//   install_probe click-button <title> <button label> [seconds]
//   install_probe has-window-class <class>  exit 0 when such a window exists
//   install_probe processes                 prints "<id> <program path>" per process
//   install_probe hold-open <file> <seconds> keeps a file open without letting it be deleted
// Copied as chrome.exe it stands in for Chrome: it records its arguments, its working folder
// and what is typed into its address box in chrome-arguments.txt beside itself.
// GCC 12 reports overlapping copies inside std::basic_string's inlined concatenation that
// cannot happen (a known false positive at -O3).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::wstring ownPath() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string utf8(const std::wstring &wide) {
  if (wide.empty()) {
    return {};
  }
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

void record(const std::string &line) {
  std::wstring file = ownPath();
  file = file.substr(0, file.find_last_of(L"\\/") + 1) + L"chrome-arguments.txt";
  std::ofstream(file.c_str(), std::ios::app) << line << '\n';
}

HWND addressBox = nullptr;
WNDPROC originalEditProc = nullptr;

LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    record("typed: " + utf8(text));
    ::PostQuitMessage(0);
    return 0;
  }
  return ::CallWindowProcW(originalEditProc, window, message, wParam, lParam);
}

LRESULT CALLBACK browserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS && addressBox != nullptr) {
    ::SetFocus(addressBox);
    return 0;
  }
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int fakeChrome() {
  int count = 0;
  wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string line = "args:";
  for (int i = 1; i < count; ++i) {
    line += " " + utf8(arguments[i]);
  }
  ::LocalFree(static_cast<void *>(arguments));
  record(line);
  wchar_t folder[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, folder);
  record("folder: " + utf8(folder));
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = browserProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Chrome_WidgetWin_1";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowExW(0, L"Chrome_WidgetWin_1", L"New Tab - Google Chrome", WS_OVERLAPPEDWINDOW, 40, 40,
                                  640, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  addressBox = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 600, 24,
                                 window, nullptr, windowClass.hInstance, nullptr);
  originalEditProc =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(addressBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editProc)));
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  ::SetFocus(addressBox);
  ::SetTimer(window, 1, 30000, nullptr); // a stand-in never outlives its test
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) {
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

HWND waitWindow(const std::wstring &title, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    HWND window = ::FindWindowW(nullptr, title.c_str());
    if (window != nullptr && ::IsWindowVisible(window) != FALSE) {
      return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return nullptr;
}

int clickButton(const std::wstring &title, const std::wstring &button, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND window = waitWindow(title, 1)) {
      if (HWND control = ::FindWindowExW(window, nullptr, L"Button", button.c_str())) {
        ::PostMessageW(control, BM_CLICK, 0, 0);
        // The product shows one box after another under one title: the click is done when this
        // window has gone, so the caller's next wait cannot find it again.
        while (std::chrono::steady_clock::now() < deadline) {
          if (::IsWindow(window) == FALSE || ::IsWindowVisible(window) == FALSE) {
            return 0;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fprintf(stderr, "the window titled %s stayed open after %s\n", utf8(title).c_str(), utf8(button).c_str());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "no button %s in a window titled %s\n", utf8(button).c_str(), utf8(title).c_str());
  return 1;
}

// The full program path of every process that can be looked into, one a line.
int listProcesses() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return 1;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more != FALSE; more = ::Process32NextW(snapshot, &entry)) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) {
      continue;
    }
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (::QueryFullProcessImageNameW(process, 0, path, &size) != FALSE) {
      std::printf("%lu %s\n", entry.th32ProcessID, utf8(path).c_str());
    }
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return 0;
}

int readLink(const std::wstring &file) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW *link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link)))) {
    return 1;
  }
  IPersistFile *persist = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist));
  if (persist == nullptr || FAILED(persist->Load(file.c_str(), STGM_READ))) {
    std::fprintf(stderr, "cannot load %s\n", utf8(file).c_str());
    return 1;
  }
  wchar_t text[MAX_PATH * 2] = {};
  link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
  std::printf("target=%s\n", utf8(text).c_str());
  text[0] = 0;
  link->GetArguments(text, MAX_PATH * 2);
  std::printf("arguments=%s\n", utf8(text).c_str());
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH * 2);
  std::printf("folder=%s\n", utf8(text).c_str());
  text[0] = 0;
  link->GetDescription(text, MAX_PATH * 2);
  std::printf("description=%s\n", utf8(text).c_str());
  int icon = 0;
  text[0] = 0;
  link->GetIconLocation(text, MAX_PATH * 2, &icon);
  std::printf("icon=%s\n", utf8(text).c_str());
  persist->Release();
  link->Release();
  return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  std::wstring self = ownPath();
  std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
  if (::_wcsicmp(name.c_str(), L"chrome.exe") == 0) {
    return fakeChrome();
  }
  if (argc < 2) {
    return 2;
  }
  const std::wstring command = argv[1];
  const auto seconds = [&](int index, int fallback) { return argc > index ? _wtoi(argv[index]) : fallback; };
  if (command == L"click-install") {
    return clickButton(L"Tovik AI Sayvo", L"Install", seconds(2, 60));
  }
  if (command == L"wait-window" && argc >= 3) {
    return waitWindow(argv[2], seconds(3, 60)) != nullptr ? 0 : 1;
  }
  if (command == L"close-box" && argc >= 3) {
    return clickButton(argv[2], L"OK", seconds(3, 60));
  }
  if (command == L"click-button" && argc >= 4) {
    return clickButton(argv[2], argv[3], seconds(4, 60));
  }
  if (command == L"has-window-class" && argc >= 3) {
    return ::FindWindowW(argv[2], nullptr) != nullptr ? 0 : 1;
  }
  if (command == L"hold-open" && argc >= 4) {
    HANDLE file = ::CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return 1;
    }
    ::Sleep(static_cast<DWORD>(seconds(3, 30)) * 1000U);
    ::CloseHandle(file);
    return 0;
  }
  if (command == L"processes") {
    return listProcesses();
  }
  if (command == L"read-link" && argc >= 3) {
    return readLink(argv[2]);
  }
  return 2;
}
