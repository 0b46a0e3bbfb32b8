#include "tray/tray_ui.hpp"

#include "platform/win32/wide.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_identity.hpp"
#include "tray/tray_markers.hpp"
#include "tray/win32/tray_window.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace tovik::tray {

namespace {

using platform::win32::errorText;
using platform::win32::toWide;

std::atomic<HWND> runningWindow{nullptr};
constexpr auto kMenuDebounce = std::chrono::milliseconds(250);
constexpr UINT_PTR kUpdateCheckTimer = 1;

// Windows texts may not hold NUL: such a text becomes empty rather than cut short.
std::wstring windowsText(const std::string &text) {
  return text.find('\0') == std::string::npos ? toWide(text) : std::wstring();
}

class NotifyIconUi final : public TrayUi {
public:
  NotifyIconUi(TrayController &controller, const TrayPaths &paths, ControllerLog &log)
      : controller_(controller), paths_(paths), log_(log) {}
  NotifyIconUi(const NotifyIconUi &) = delete;
  NotifyIconUi &operator=(const NotifyIconUi &) = delete;
  ~NotifyIconUi() override = default;

  Status run();

  void runOnUiThread(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ::PostMessageW(window_, kRunQueuedMessage, 0, 0);
  }

  // The menu is built each time it opens, from the state of that moment.
  void menuStateChanged() override {}

  void endLoop() override {
    removeTrayIcon();
    ::PostQuitMessage(0);
  }

  void removeIcon() override { removeTrayIcon(); }

private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Status loadTrayIcon();
  Status addTrayIcon();
  void removeTrayIcon();
  // At the icon's anchor for keyboard activation, else at the mouse pointer.
  void showTrayMenu(std::optional<POINT> anchor = std::nullopt);
  void appendEntries(HMENU menu, const std::vector<MenuEntry> &entries);
  void runQueued();

  TrayController &controller_;
  const TrayPaths &paths_;
  ControllerLog &log_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbarCreated_ = 0;
  NOTIFYICONDATAW record_{};
  std::chrono::steady_clock::time_point lastMenu_{};
  bool menuOpen_ = false;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

NotifyIconUi *runningUi = nullptr;

Status NotifyIconUi::loadTrayIcon() {
  const auto file = paths_.assets() / "app-icon.ico";
  icon_ = static_cast<HICON>(::LoadImageW(nullptr, file.wstring().c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  if (icon_ == nullptr) {
    return Error{"could not load tray icon " + platform::win32::toUtf8(file.wstring()) + ": " +
                 errorText(::GetLastError())};
  }
  return {};
}

Status NotifyIconUi::addTrayIcon() {
  if (window_ == nullptr) {
    return Error{"tray window is not initialized"};
  }
  if (icon_ == nullptr) {
    if (Status loaded = loadTrayIcon(); !loaded) {
      return loaded;
    }
  }
  record_ = NOTIFYICONDATAW{};
  record_.cbSize = sizeof(NOTIFYICONDATAW);
  record_.hWnd = window_;
  record_.uID = kTrayIconId;
  record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  record_.uCallbackMessage = kTrayCallbackMessage;
  record_.hIcon = icon_;
  // The tip field holds 128 units with its terminator.
  const std::wstring tip = toWide(trayTooltip()).substr(0, 127);
  std::copy(tip.begin(), tip.end(), record_.szTip);
  record_.szTip[tip.size()] = L'\0';
  if (::Shell_NotifyIconW(NIM_ADD, &record_) == FALSE) {
    const DWORD code = ::GetLastError();
    record_.hWnd = nullptr;
    return Error{"could not add system tray icon: " + errorText(code)};
  }
  record_.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &record_);
  return {};
}

void NotifyIconUi::removeTrayIcon() {
  if (record_.hWnd != nullptr) {
    ::Shell_NotifyIconW(NIM_DELETE, &record_);
    record_.hWnd = nullptr;
  }
}

void NotifyIconUi::appendEntries(HMENU menu, const std::vector<MenuEntry> &entries) {
  for (const auto &entry : entries) {
    switch (entry.kind) {
    case MenuEntry::Kind::separator:
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      break;
    case MenuEntry::Kind::submenu: {
      HMENU submenu = ::CreatePopupMenu();
      if (submenu == nullptr) {
        break; // the submenu is left out
      }
      appendEntries(submenu, entry.children);
      ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), windowsText(entry.label).c_str());
      break;
    }
    case MenuEntry::Kind::item: {
      UINT flags = MF_STRING;
      flags |= entry.enabled ? 0U : static_cast<UINT>(MF_GRAYED);
      flags |= entry.checked ? static_cast<UINT>(MF_CHECKED) : 0U;
      ::AppendMenuW(menu, flags, static_cast<UINT_PTR>(entry.id), windowsText(entry.label).c_str());
      break;
    }
    }
  }
}

void NotifyIconUi::showTrayMenu(std::optional<POINT> anchor) {
  const auto now = std::chrono::steady_clock::now();
  // A double-click's two clicks open one menu, and so does a click followed by the shell's
  // NIN_SELECT or WM_CONTEXTMENU for the same click (sent while the menu is open, or queued).
  if (menuOpen_ || now - lastMenu_ < kMenuDebounce) {
    return;
  }
  lastMenu_ = now;
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) {
    log_.line("CreatePopupMenu failed");
    return;
  }
  appendEntries(menu, buildTrayMenu(controller_.menuState()));
  controller_.menuOpened();
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const POINT at = anchor.value_or(cursor);
  ::SetForegroundWindow(window_);
  menuOpen_ = true;
  const BOOL chosen =
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  menuOpen_ = false;
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  if (chosen != 0) {
    controller_.handleCommand(static_cast<int>(chosen));
  }
}

void NotifyIconUi::runQueued() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(queue_);
  }
  for (auto &task : tasks) {
    task();
  }
}

LRESULT CALLBACK NotifyIconUi::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (runningUi == nullptr) {
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  try {
    return runningUi->handle(window, message, wParam, lParam);
  } catch (const std::exception &failure) {
    runningUi->log_.line("wndProc exception recovered: message=0x" + upperHex(message) +
                         " exception=" + failure.what());
    return 0;
  }
}

LRESULT NotifyIconUi::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    log_.line("Explorer taskbar recreated; restoring tray icon");
    if (Status added = addTrayIcon(); !added) {
      log_.line("Tray restore failed: " + added.error().message);
    }
    return 0;
  }
  switch (message) {
  case WM_DESTROY:
    ::PostQuitMessage(0);
    return 0;
  case WM_CLOSE:
    controller_.quit();
    return 0;
  case kTrayCallbackMessage: {
    const auto event = LOWORD(static_cast<DWORD_PTR>(lParam));
    if (event == NIN_KEYSELECT) {
      // The keyboard (Enter or Space on the icon): at the icon, whose anchor comes in wParam.
      showTrayMenu(POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      return 0;
    }
    if (event == WM_RBUTTONUP || event == WM_LBUTTONUP || event == WM_LBUTTONDBLCLK || event == NIN_SELECT ||
        event == WM_CONTEXTMENU) {
      showTrayMenu();
      return 0;
    }
    break;
  }
  case kRunQueuedMessage:
    runQueued();
    return 0;
  case kUpdateAvailableMessage:
    controller_.updateAvailable();
    return 0;
  case WM_TIMER:
    if (wParam == kUpdateCheckTimer) {
      controller_.updateCheckTimer();
      return 0;
    }
    break;
  default:
    break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

Status NotifyIconUi::run() {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  const std::wstring className = toWide(std::string(kWindowClassName));
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &NotifyIconUi::windowProcedure;
  windowClass.hInstance = module;
  windowClass.lpszClassName = className.c_str();
  if (::RegisterClassW(&windowClass) == 0) {
    return Error{"failed to register tray window class: " + errorText(::GetLastError())};
  }
  runningUi = this;
  window_ = ::CreateWindowExW(0, className.c_str(), toWide(std::string(kWindowName)).c_str(), 0, 0, 0, 0, 0, nullptr,
                              nullptr, module, nullptr);
  if (window_ == nullptr) {
    runningUi = nullptr;
    return Error{"failed to create tray window"};
  }
  runningWindow = window_;
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  if (Status added = addTrayIcon(); !added) {
    runningWindow = nullptr;
    ::DestroyWindow(window_);
    runningUi = nullptr;
    return added;
  }
  controller_.attach(this);
  writeTrayMarkers(paths_);
  log_.line("Tray READY pid=" + std::to_string(::GetCurrentProcessId()) + " hwnd=0x" +
            upperHex(reinterpret_cast<std::uintptr_t>(window_)) + " taskbarCreatedMsg=0x" + upperHex(taskbarCreated_));
  controller_.trayReady();
  // The daily check also while the tray runs on (a machine that only sleeps never starts it again).
  ::SetTimer(
      window_, kUpdateCheckTimer,
      static_cast<UINT>(std::chrono::duration_cast<std::chrono::milliseconds>(controller_.updateCheckPeriod()).count()),
      nullptr);

  Status result;
  MSG message{};
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
      result = Error{"GetMessageW failed: " + errorText(::GetLastError())};
      break;
    }
    if (got == 0) {
      log_.line("Tray message loop ended cleanly");
      break;
    }
    if (HWND download = openDownloadWindowHandle(); download != nullptr && ::IsDialogMessageW(download, &message)) {
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::KillTimer(window_, kUpdateCheckTimer);
  controller_.attach(nullptr);
  removeTrayIcon();
  removeTrayMarkers(paths_);
  runningWindow = nullptr;
  return result;
}

} // namespace

HWND trayWindow() {
  return runningWindow.load();
}

Status runTrayUi(TrayController &controller, const TrayPaths &paths, ControllerLog &log) {
  NotifyIconUi ui(controller, paths, log);
  Status result = ui.run();
  runningUi = nullptr;
  return result;
}

} // namespace tovik::tray
