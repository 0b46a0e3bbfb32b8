#include "tray/download_window.hpp"

#include "platform/win32/wide.hpp"
#include "tray/win32/tray_window.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

namespace tovik::tray {

namespace {

constexpr wchar_t kClassName[] = L"TovikAISayvoDownload";
constexpr int kCancelButton = IDCANCEL;
// The layout in pixels at 96 DPI, scaled to the window's DPI.
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 124;

HWND shownWindow = nullptr;

class Win32DownloadWindow final : public DownloadWindow {
public:
  Win32DownloadWindow(const std::string &text, std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    static const bool kClassRegistered = [module] {
      INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
      ::InitCommonControlsEx(&controls);
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = &Win32DownloadWindow::windowProc;
      windowClass.hInstance = module;
      windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      windowClass.lpszClassName = kClassName;
      return ::RegisterClassExW(&windowClass) != 0;
    }();
    (void)kClassRegistered;
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
    window_ =
        ::CreateWindowExW(kExStyle, kClassName, platform::win32::toWide(std::string(kDownloadWindowTitle)).c_str(),
                          kStyle, 0, 0, 0, 0, trayWindow(), nullptr, module, this);
    if (window_ == nullptr) {
      return; // the download runs on without a window
    }
    const UINT dpi = std::max(96U, ::GetDpiForWindow(window_));
    auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); };
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi) != FALSE) {
      font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    ::AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    label_ = child(L"STATIC", platform::win32::toWide(text), SS_LEFT | SS_NOPREFIX, scaled(16), scaled(16),
                   scaled(kClientWidth - 32), scaled(22), 0);
    bar_ = child(PROGRESS_CLASSW, L"", 0, scaled(16), scaled(46), scaled(kClientWidth - 32), scaled(18), 0);
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
    HWND cancel = child(L"BUTTON", L"Cancel", BS_DEFPUSHBUTTON | WS_TABSTOP, scaled(kClientWidth - 16 - 88),
                        scaled(kClientHeight - 16 - 28), scaled(88), scaled(28), kCancelButton);
    shownWindow = window_;
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(cancel);
  }
  Win32DownloadWindow(const Win32DownloadWindow &) = delete;
  Win32DownloadWindow &operator=(const Win32DownloadWindow &) = delete;
  ~Win32DownloadWindow() override {
    if (window_ != nullptr) {
      if (shownWindow == window_) {
        shownWindow = nullptr;
      }
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      ::DestroyWindow(window_);
    }
    if (font_ != nullptr) {
      ::DeleteObject(font_);
    }
  }

  void show(const std::string &text, double fraction) override {
    if (window_ == nullptr) {
      return;
    }
    ::SetWindowTextW(label_, platform::win32::toWide(text).c_str());
    if (fraction >= 0) {
      ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)), 0);
    }
  }

private:
  HWND child(const wchar_t *windowClass, const std::wstring &text, DWORD style, int x, int y, int w, int h, int id) {
    HWND control =
        ::CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr && font_ != nullptr) {
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    return control;
  }

  void cancel() {
    if (cancelled_) {
      return;
    }
    cancelled_ = true;
    ::ShowWindow(window_, SW_HIDE);
    onCancel_();
  }

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *self = reinterpret_cast<Win32DownloadWindow *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kCancelButton) {
        if (self != nullptr) {
          self->cancel();
        }
        return 0;
      }
      break;
    case WM_CLOSE:
      if (self != nullptr) {
        self->cancel();
      }
      return 0;
    default:
      break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  std::function<void()> onCancel_;
  HWND window_ = nullptr;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  HFONT font_ = nullptr;
  bool cancelled_ = false;
};

} // namespace

HWND openDownloadWindowHandle() {
  return shownWindow;
}

std::unique_ptr<DownloadWindow> openDownloadWindow(const std::string &text, std::function<void()> onCancel) {
  return std::make_unique<Win32DownloadWindow>(text, std::move(onCancel));
}

} // namespace tovik::tray
