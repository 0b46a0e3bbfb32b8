#include "installer/installer_ui.hpp"

#include "common/product.hpp"
#include "platform/win32/wide.hpp"

#include <commctrl.h>

#include <algorithm>
#include <thread>

namespace tovik::installer {

namespace {

constexpr UINT kStatusMessage = WM_APP + 1;
constexpr UINT kWorkDoneMessage = WM_APP + 2;
constexpr int kInstallButton = IDOK;
constexpr int kCancelButton = IDCANCEL;

const std::wstring kTitle = platform::win32::toWide(kProductName);

struct StatusUpdate {
  int percent;
  std::string text;
};

HFONT makeFont(HWND window) {
  HDC dc = ::GetDC(window);
  const int height = -::MulDiv(11, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(window, dc);
  return ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

// Outer size for a client area of the given size, centred on the work area.
RECT centred(int width, int height, DWORD style, DWORD exStyle) {
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - w) / 2;
  const int y = work.top + (work.bottom - work.top - h) / 2;
  return {x, y, x + w, y + h};
}

class Win32Ui final : public InstallerUi {
public:
  explicit Win32Ui(std::filesystem::path icon) : icon_(std::move(icon)) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Win32Ui::windowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"TovikInstallerWindow";
    ::RegisterClassExW(&windowClass);
    std::error_code ec;
    if (std::filesystem::exists(icon_, ec)) {
      bigIcon_ = static_cast<HICON>(::LoadImageW(nullptr, icon_.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
      smallIcon_ = static_cast<HICON>(::LoadImageW(nullptr, icon_.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    }
  }
  ~Win32Ui() override {
    closeProgress();
    for (HICON icon : {bigIcon_, smallIcon_}) {
      if (icon != nullptr) {
        ::DestroyIcon(icon);
      }
    }
    if (font_ != nullptr) {
      ::DeleteObject(font_);
    }
  }
  Win32Ui(const Win32Ui &) = delete;
  Win32Ui &operator=(const Win32Ui &) = delete;

  bool askToInstall() override {
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
    const RECT at = centred(484, 161, style, exStyle);
    HWND window = makeWindow(kTitle, style, exStyle, at);
    const std::wstring text =
        kTitle + L" v" + platform::win32::toWide(kVersionText) + L" is ready to install.\r\nClick Install to continue.";
    child(window, L"STATIC", text, SS_LEFT, 28, 30, 430, 60, 0);
    child(window, L"BUTTON", L"Install", BS_DEFPUSHBUTTON | WS_TABSTOP, 368, 112, 90, 30, kInstallButton);
    child(window, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 268, 112, 90, 30, kCancelButton);
    answer_ = 0;
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ::SetFocus(::GetDlgItem(window, kInstallButton));
    MSG message{};
    while (::IsWindow(window) != FALSE && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (::IsDialogMessageW(window, &message) == FALSE) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
    return answer_ == kInstallButton;
  }

  void openProgress(const std::string &title, const std::string &text) override {
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
    progress_ = makeWindow(platform::win32::toWide(title), style, exStyle, centred(504, 151, style, exStyle));
    label_ = child(progress_, L"STATIC", platform::win32::toWide(text), SS_LEFT, 20, 22, 470, 55, 0);
    bar_ = child(progress_, PROGRESS_CLASSW, L"", 0, 20, 90, 470, 22, 0);
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(bar_, PBM_SETPOS, 1, 0);
    ::ShowWindow(progress_, SW_SHOW);
    ::SetForegroundWindow(progress_);
    ::UpdateWindow(progress_);
  }

  void status(int percent, const std::string &text) override {
    if (progress_ != nullptr) {
      // The window belongs to the main thread: the change is posted to its loop.
      ::PostMessageW(progress_, kStatusMessage, 0, reinterpret_cast<LPARAM>(new StatusUpdate{percent, text}));
    }
  }

  void runWhileShowing(const std::function<void()> &work) override {
    const DWORD mainThread = ::GetCurrentThreadId();
    std::thread worker([&work, mainThread, this] {
      work();
      if (progress_ == nullptr || ::PostMessageW(progress_, kWorkDoneMessage, 0, 0) == FALSE) {
        ::PostThreadMessageW(mainThread, kWorkDoneMessage, 0, 0);
      }
    });
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == kWorkDoneMessage && message.hwnd == nullptr) {
        break;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      if (message.message == kWorkDoneMessage) {
        break;
      }
    }
    worker.join();
    // Status changes still queued are shown before the window goes.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  void closeProgress() override {
    if (progress_ != nullptr) {
      ::DestroyWindow(progress_);
      progress_ = nullptr;
    }
  }

  void showMessage(const std::string &title, const std::string &text, bool error) override {
    // An invisible, top-most owner so that Chrome or Explorer cannot cover the box.
    const RECT at = centred(1, 1, WS_POPUP, 0);
    HWND owner =
        ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED, L"TovikInstallerWindow", L"", WS_POPUP,
                          at.left, at.top, 1, 1, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (owner != nullptr) {
      ::SetLayeredWindowAttributes(owner, 0, 0, LWA_ALPHA);
      ::ShowWindow(owner, SW_SHOW);
      ::SetForegroundWindow(owner);
      ::UpdateWindow(owner);
    }
    std::wstring body = platform::win32::toWide(text);
    std::wstring lines;
    for (wchar_t c : body) { // CR LF between lines, as message boxes expect
      if (c == L'\n') {
        lines += L'\r';
      }
      lines += c;
    }
    ::MessageBoxW(owner, lines.c_str(), platform::win32::toWide(title).c_str(),
                  MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    if (owner != nullptr) {
      ::DestroyWindow(owner);
    }
  }

private:
  HWND makeWindow(const std::wstring &title, DWORD style, DWORD exStyle, RECT at) {
    HWND window =
        ::CreateWindowExW(exStyle, L"TovikInstallerWindow", title.c_str(), style, at.left, at.top, at.right - at.left,
                          at.bottom - at.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (font_ == nullptr) {
      font_ = makeFont(window);
    }
    if (bigIcon_ != nullptr) {
      ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    }
    if (smallIcon_ != nullptr) {
      ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    }
    return window;
  }

  HWND child(HWND parent, const wchar_t *windowClass, const std::wstring &text, DWORD style, int x, int y, int w, int h,
             int id) {
    HWND control =
        ::CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    return control;
  }

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *self = reinterpret_cast<Win32Ui *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_COMMAND:
      if (self != nullptr && (LOWORD(wParam) == kInstallButton || LOWORD(wParam) == kCancelButton)) {
        self->answer_ = LOWORD(wParam);
        ::DestroyWindow(window);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (self != nullptr && window == self->progress_) {
        return 0; // closing would not stop the work; the run ends with its own box
      }
      if (self != nullptr) {
        self->answer_ = kCancelButton;
      }
      ::DestroyWindow(window);
      return 0;
    case kStatusMessage: {
      auto *update = reinterpret_cast<StatusUpdate *>(lParam);
      if (self != nullptr && window == self->progress_) {
        ::SetWindowTextW(self->label_, platform::win32::toWide(update->text).c_str());
        ::SendMessageW(self->bar_, PBM_SETPOS, static_cast<WPARAM>(std::clamp(update->percent, 0, 100)), 0);
      }
      delete update;
      return 0;
    }
    default:
      break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  std::filesystem::path icon_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HFONT font_ = nullptr;
  HWND progress_ = nullptr;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  int answer_ = 0;
};

} // namespace

bool standardInputIsTerminal() {
  return false;
}

std::unique_ptr<InstallerUi> makeDesktopUi(const std::filesystem::path &assets,
                                           const std::filesystem::path & /*installerFolder*/) {
  return std::make_unique<Win32Ui>(assets / "full-app-icon.ico");
}

} // namespace tovik::installer
