#include "tray/chrome.hpp"

#include "common/windows_command_line.hpp"
#include "installation/chrome.hpp"
#include "platform/known_folders.hpp"
#include "platform/win32/wide.hpp"
#include "tray/message_box.hpp"

#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tovik::tray {

namespace {

using platform::win32::toWide;
using platform::win32::UniqueHandle;

constexpr std::string_view kExtensionsAddress = "chrome://extensions/";
// A cold start of Chrome on a busy or slow machine takes many seconds.
constexpr auto kWindowSearch = std::chrono::seconds(25);
constexpr auto kSearchPause = std::chrono::milliseconds(200);
constexpr auto kAfterActivation = std::chrono::milliseconds(300);
// A window manager hands the keyboard over asynchronously (slowly on a busy desktop), so
// the new window gets this long to become the foreground window before nothing is typed.
constexpr auto kActivationWait = std::chrono::seconds(4);
constexpr auto kInputIdleWait = std::chrono::seconds(5);
constexpr auto kBetweenKeys = std::chrono::milliseconds(120);

using WindowSet = std::vector<HWND>;

// The visible top-level window of the chrome.exe process that started last, leaving out
// the windows in `known`.
HWND newestChromeWindow(const WindowSet &known = {}) {
  std::vector<std::pair<DWORD, ULONGLONG>> processes; // id, creation time
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) {
    return nullptr;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more != FALSE;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (::_wcsicmp(entry.szExeFile, L"chrome.exe") != 0) {
      continue;
    }
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (process.valid() && ::GetProcessTimes(process.get(), &created, &exited, &kernel, &user) != FALSE) {
      processes.emplace_back(entry.th32ProcessID,
                             (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    }
  }
  struct Search {
    std::vector<std::pair<DWORD, ULONGLONG>> *processes;
    const WindowSet *known;
    HWND best = nullptr;
    ULONGLONG bestTime = 0;
  } search{&processes, &known};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *state = reinterpret_cast<Search *>(data);
        if (::IsWindowVisible(window) == FALSE || ::GetWindow(window, GW_OWNER) != nullptr ||
            std::find(state->known->begin(), state->known->end(), window) != state->known->end()) {
          return TRUE;
        }
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        for (auto [id, created] : *state->processes) {
          if (id == owner && (state->best == nullptr || created > state->bestTime)) {
            state->best = window;
            state->bestTime = created;
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.best;
}

// Every visible top-level window of Chrome's processes.
WindowSet chromeWindows() {
  WindowSet known;
  while (HWND window = newestChromeWindow(known)) {
    known.push_back(window);
  }
  return known;
}

void sendKeys(const std::vector<INPUT> &keys) {
  std::vector<INPUT> copy = keys;
  ::SendInput(static_cast<UINT>(copy.size()), copy.data(), sizeof(INPUT));
}

INPUT key(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

std::vector<INPUT> unicodeText(std::wstring_view text) {
  std::vector<INPUT> out;
  for (wchar_t c : text) {
    for (bool up : {false, true}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = static_cast<WORD>(c);
      input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      out.push_back(input);
    }
  }
  return out;
}

// Types the address into Chrome's address bar, each step only while that very Chrome
// window has the keyboard: keystrokes must never land in another program (a chat prompt).
bool typeAddress(HWND chrome) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(chrome, &owner);
  if (UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, owner)); process.valid()) {
    // A window shown before its program reads input would drop the first keys.
    ::WaitForInputIdle(process.get(), static_cast<DWORD>(kInputIdleWait.count() * 1000));
  }
  const auto deadline = std::chrono::steady_clock::now() + kActivationWait;
  ::SetForegroundWindow(chrome);
  while (::GetForegroundWindow() != chrome && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kSearchPause);
  }
  std::this_thread::sleep_for(kAfterActivation);
  const std::vector<std::vector<INPUT>> steps = {
      {key(VK_CONTROL, false), key('L', false), key('L', true), key(VK_CONTROL, true)},
      unicodeText(toWide(std::string(kExtensionsAddress))),
      {key(VK_RETURN, false), key(VK_RETURN, true)},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(kBetweenKeys);
    }
    if (::GetForegroundWindow() != chrome) {
      return false;
    }
    sendKeys(steps[i]);
  }
  return true;
}

} // namespace

bool openChromeExtensions(const TrayPaths & /*paths*/, ControllerLog &log) {
  const auto chrome = installation::findChrome();
  if (!chrome) {
    showMessageBox("Google Chrome was not found.\r\nPlease install Google Chrome, then open chrome://extensions/ to "
                   "finish setup.",
                   kBoxWarning);
    return false;
  }
  // Chrome may ignore a privileged chrome:// address on its command line, so it opens a
  // blank window and the address is typed into that window. A Chrome that already runs
  // opens it in its existing process, beside the user's own windows: only a window that
  // was not there before is the new one, and no keystroke goes to a page the user has open.
  const WindowSet before = chromeWindows();
  const std::wstring file = chrome->wstring();
  const std::wstring parameters = L"--new-window about:blank";
  // A Chrome started here would otherwise work in the install folder (this program's) for as
  // long as it runs, and an uninstall could not remove that folder.
  const auto neutral = platform::userProfileDirectory();
  const std::wstring directory = neutral ? neutral.value().wstring() : std::wstring();
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_NOASYNC;
  start.lpVerb = L"open";
  start.lpFile = file.c_str();
  start.lpParameters = parameters.c_str();
  start.lpDirectory = directory.empty() ? nullptr : directory.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&start) == FALSE) {
    log.line("Could not launch Chrome for extension setup: " + platform::win32::errorText(::GetLastError()));
    showMessageBox("Chrome could not be opened automatically.\r\nPlease open Chrome and go to:\r\nchrome://extensions/",
                   kBoxWarning);
    return false;
  }

  HWND window = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kWindowSearch;
  while ((window = newestChromeWindow(before)) == nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kSearchPause);
  }
  if (window == nullptr) {
    log.line("Chrome opened; no Chrome window appeared, so chrome://extensions/ was not typed");
  } else if (!typeAddress(window)) {
    log.line("Chrome opened; its window did not keep the keyboard, so chrome://extensions/ was not typed");
  } else {
    log.line("Chrome opened; navigation to chrome://extensions/ typed into its window");
  }
  return true;
}

} // namespace tovik::tray
