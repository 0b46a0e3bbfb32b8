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

// Layout sizes are written for 96 dots per inch (100 %) and scaled to the window's DPI:
// under per-monitor awareness (the manifest) Windows scales nothing itself.
constexpr int kDesignDpi = USER_DEFAULT_SCREEN_DPI;

int scaled(int value, UINT dpi) {
  return ::MulDiv(value, static_cast<int>(dpi), kDesignDpi);
}

// The DPI of the monitor the window is on (Windows 10 1607 and later, as the manifest's
// per-monitor awareness).
UINT windowDpi(HWND window) {
  const UINT dpi = ::GetDpiForWindow(window);
  return dpi != 0 ? dpi : kDesignDpi;
}

RECT frameFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  RECT frame{0, 0, client.cx, client.cy};
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
  return frame;
}

HFONT makeFont(UINT dpi) {
  return ::CreateFontW(-::MulDiv(11, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

std::wstring windowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The size `text` takes in `font`, wrapped at `width` (0: unwrapped), as a static control
// or a button draws it.
SIZE textExtent(HFONT font, const std::wstring &text, int width) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT box{0, 0, width > 0 ? width : 0, 0};
  const UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (width > 0 ? DT_WORDBREAK | DT_EDITCONTROL : 0U);
  ::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &box, format);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return {box.right - box.left, std::max<LONG>(box.bottom - box.top, metrics.tmHeight)};
}

int lineHeight(HFONT font) {
  return textExtent(font, L"Ag", 0).cy;
}

// The outer rectangle of a window with this client size, centred on the work area of the
// monitor the window is on.
RECT centredOn(HWND window, SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  const RECT frame = frameFor(client, style, exStyle, dpi);
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  RECT work{};
  if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor) != FALSE) {
    work = monitor.rcWork;
  } else {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  const int x = work.left + (work.right - work.left - w) / 2;
  const int y = work.top + (work.bottom - work.top - h) / 2;
  return {x, y, x + w, y + h};
}

// The centre of the primary monitor's work area: where a window is made before it knows its DPI.
POINT primaryCentre() {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return {(work.left + work.right) / 2, (work.top + work.bottom) / 2};
}

// Message boxes and static controls want CR LF between lines.
std::wstring windowsLines(const std::string &text) {
  std::wstring lines;
  for (wchar_t c : platform::win32::toWide(text)) {
    if (c == L'\n') {
      lines += L'\r';
    }
    lines += c;
  }
  return lines;
}

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;

// A top-level window with the DPI its controls are laid out for and the font made for it.
struct Surface {
  HWND window = nullptr;
  UINT dpi = kDesignDpi;
  HFONT font = nullptr;
};

// Where a window goes after a layout: centred on its monitor, at the place Windows suggests
// for a new DPI, or where it is.
enum class Placement { centre, suggested, keep };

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
    release(prompt_);
    for (HICON icon : {bigIcon_, smallIcon_}) {
      if (icon != nullptr) {
        ::DestroyIcon(icon);
      }
    }
  }
  Win32Ui(const Win32Ui &) = delete;
  Win32Ui &operator=(const Win32Ui &) = delete;

  bool ask(const Prompt &prompt) override {
    open(prompt_, kTitle);
    defaultButton_ = prompt.acceptIsDefault ? kInstallButton : kCancelButton;
    promptText_ = child(prompt_, L"STATIC", windowsLines(prompt.text), SS_LEFT | SS_NOPREFIX, 0);
    accept_ = child(prompt_, L"BUTTON", platform::win32::toWide(prompt.accept),
                    (prompt.acceptIsDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, kInstallButton);
    cancel_ = child(prompt_, L"BUTTON", L"Cancel",
                    (prompt.acceptIsDefault ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON) | WS_TABSTOP, kCancelButton);
    layoutPrompt(Placement::centre, nullptr);
    answer_ = 0;
    ::ShowWindow(prompt_.window, SW_SHOW);
    ::SetForegroundWindow(prompt_.window);
    ::SetFocus(::GetDlgItem(prompt_.window, defaultButton_));
    MSG message{};
    while (::IsWindow(prompt_.window) != FALSE && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (::IsDialogMessageW(prompt_.window, &message) == FALSE) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
    release(prompt_);
    return answer_ == kInstallButton;
  }

  void openProgress(const std::string &title, const std::string &text) override {
    open(progress_, platform::win32::toWide(title));
    label_ = child(progress_, L"STATIC", windowsLines(text), SS_LEFT | SS_NOPREFIX, 0);
    bar_ = child(progress_, PROGRESS_CLASSW, L"", 0, 0);
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(bar_, PBM_SETPOS, 1, 0);
    layoutProgress(Placement::centre, nullptr);
    ::ShowWindow(progress_.window, SW_SHOW);
    ::SetForegroundWindow(progress_.window);
    ::UpdateWindow(progress_.window);
  }

  void status(int percent, const std::string &text) override {
    if (progress_.window != nullptr) {
      // The window belongs to the main thread: the change is posted to its loop.
      ::PostMessageW(progress_.window, kStatusMessage, 0, reinterpret_cast<LPARAM>(new StatusUpdate{percent, text}));
    }
  }

  void runWhileShowing(const std::function<void()> &work) override {
    const DWORD mainThread = ::GetCurrentThreadId();
    std::thread worker([&work, mainThread, this] {
      work();
      if (progress_.window == nullptr || ::PostMessageW(progress_.window, kWorkDoneMessage, 0, 0) == FALSE) {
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
    if (progress_.window != nullptr) {
      ::DestroyWindow(progress_.window);
    }
    release(progress_);
  }

  void showMessage(const std::string &title, const std::string &text, bool error) override {
    // An invisible, top-most owner so that Chrome or Explorer cannot cover the box.
    const POINT centre = primaryCentre();
    HWND owner =
        ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED, L"TovikInstallerWindow", L"", WS_POPUP,
                          centre.x, centre.y, 1, 1, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (owner != nullptr) {
      ::SetLayeredWindowAttributes(owner, 0, 0, LWA_ALPHA);
      ::ShowWindow(owner, SW_SHOW);
      ::SetForegroundWindow(owner);
      ::UpdateWindow(owner);
    }
    ::MessageBoxW(owner, windowsLines(text).c_str(), platform::win32::toWide(title).c_str(),
                  MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    if (owner != nullptr) {
      ::DestroyWindow(owner);
    }
  }

private:
  // Made where it will most likely show (the primary monitor), hidden and tiny: its size
  // comes from the layout, once the window knows the DPI of its monitor.
  void open(Surface &surface, const std::wstring &title) {
    const POINT centre = primaryCentre();
    surface.window = ::CreateWindowExW(kExStyle, L"TovikInstallerWindow", title.c_str(), kStyle, centre.x, centre.y, 1,
                                       1, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    surface.dpi = windowDpi(surface.window);
    surface.font = makeFont(surface.dpi);
    if (bigIcon_ != nullptr) {
      ::SendMessageW(surface.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    }
    if (smallIcon_ != nullptr) {
      ::SendMessageW(surface.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    }
  }

  static void release(Surface &surface) {
    if (surface.font != nullptr) {
      ::DeleteObject(surface.font);
    }
    surface = {};
  }

  static HWND child(const Surface &surface, const wchar_t *windowClass, const std::wstring &text, DWORD style, int id) {
    HWND control =
        ::CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 1, 1, surface.window,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(surface.font), TRUE);
    return control;
  }

  // A new DPI: a font made for it, given to every control; the layout follows.
  static void changeDpi(Surface &surface, UINT dpi) {
    HFONT old = surface.font;
    surface.dpi = dpi;
    surface.font = makeFont(dpi);
    ::EnumChildWindows(
        surface.window,
        [](HWND control, LPARAM font) -> BOOL {
          ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(surface.font));
    if (old != nullptr) {
      ::DeleteObject(old);
    }
  }

  static void place(const Surface &surface, SIZE client, Placement placement, const RECT *suggested) {
    RECT at{};
    if (placement == Placement::suggested && suggested != nullptr) {
      const RECT frame = frameFor(client, kStyle, kExStyle, surface.dpi);
      at = {suggested->left, suggested->top, suggested->left + frame.right - frame.left,
            suggested->top + frame.bottom - frame.top};
    } else if (placement == Placement::keep) {
      ::GetWindowRect(surface.window, &at);
      const RECT frame = frameFor(client, kStyle, kExStyle, surface.dpi);
      at.right = at.left + frame.right - frame.left;
      at.bottom = at.top + frame.bottom - frame.top;
    } else {
      at = centredOn(surface.window, client, kStyle, kExStyle, surface.dpi);
    }
    // A window grown for a larger scale stays whole on its monitor.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (::GetMonitorInfoW(::MonitorFromRect(&at, MONITOR_DEFAULTTONEAREST), &monitor) != FALSE) {
      const RECT &work = monitor.rcWork;
      const LONG dx = std::max(work.left - at.left, std::min<LONG>(0, work.right - at.right));
      const LONG dy = std::max(work.top - at.top, std::min<LONG>(0, work.bottom - at.bottom));
      ::OffsetRect(&at, dx, dy);
    }
    ::SetWindowPos(surface.window, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // Text drawn in the old font may lie outside what the controls repaint of themselves.
    ::RedrawWindow(surface.window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }

  // The question wrapped at the window's width, as many lines as it takes; the buttons below,
  // each as wide as its label needs.
  void layoutPrompt(Placement placement, const RECT *suggested) {
    const UINT dpi = prompt_.dpi;
    const int margin = scaled(28, dpi);
    const int top = scaled(30, dpi);
    const int textWidth = scaled(428, dpi);
    const int line = lineHeight(prompt_.font);
    const int textHeight = std::max<int>(textExtent(prompt_.font, windowText(promptText_), textWidth).cy, 2 * line);
    const int buttonHeight = std::max(scaled(30, dpi), line + scaled(10, dpi));
    int buttonWidth = scaled(90, dpi);
    for (HWND button : {accept_, cancel_}) {
      buttonWidth = std::max<int>(buttonWidth, textExtent(prompt_.font, windowText(button), 0).cx + scaled(24, dpi));
    }
    const int buttonsTop = top + textHeight + scaled(22, dpi);
    const SIZE client{2 * margin + textWidth, buttonsTop + buttonHeight + scaled(19, dpi)};
    ::MoveWindow(promptText_, margin, top, textWidth, textHeight, TRUE);
    ::MoveWindow(accept_, client.cx - margin - buttonWidth, buttonsTop, buttonWidth, buttonHeight, TRUE);
    ::MoveWindow(cancel_, client.cx - margin - 2 * buttonWidth - scaled(10, dpi), buttonsTop, buttonWidth, buttonHeight,
                 TRUE);
    place(prompt_, client, placement, suggested);
  }

  // Room for three lines (a stage that wraps, and the download counter below it), more when
  // a text needs it.
  void layoutProgress(Placement placement, const RECT *suggested) {
    const UINT dpi = progress_.dpi;
    const int margin = scaled(20, dpi);
    const int top = scaled(22, dpi);
    const int width = scaled(464, dpi);
    labelHeight_ =
        std::max<int>(3 * lineHeight(progress_.font), textExtent(progress_.font, windowText(label_), width).cy);
    const int barTop = top + labelHeight_ + scaled(13, dpi);
    const int barHeight = scaled(22, dpi);
    const SIZE client{2 * margin + width, barTop + barHeight + scaled(39, dpi)};
    ::MoveWindow(label_, margin, top, width, labelHeight_, TRUE);
    ::MoveWindow(bar_, margin, barTop, width, barHeight, TRUE);
    place(progress_, client, placement, suggested);
  }

  void showStatus(const StatusUpdate &update) {
    ::SetWindowTextW(label_, windowsLines(update.text).c_str());
    ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(std::clamp(update.percent, 0, 100)), 0);
    const int needed = textExtent(progress_.font, windowText(label_), scaled(464, progress_.dpi)).cy;
    if (needed > labelHeight_) {
      layoutProgress(Placement::keep, nullptr);
    }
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
    case DM_GETDEFID:
      if (self != nullptr && window == self->prompt_.window) {
        return MAKELRESULT(self->defaultButton_, DC_HASDEFID);
      }
      break;
    case WM_CLOSE:
      if (self != nullptr && window == self->progress_.window) {
        return 0; // closing would not stop the work; the run ends with its own box
      }
      if (self != nullptr) {
        self->answer_ = kCancelButton;
      }
      ::DestroyWindow(window);
      return 0;
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or the scale changed: laid out anew for it.
      if (self != nullptr && (window == self->prompt_.window || window == self->progress_.window)) {
        const bool isPrompt = window == self->prompt_.window;
        changeDpi(isPrompt ? self->prompt_ : self->progress_, HIWORD(wParam));
        const auto *suggested = reinterpret_cast<const RECT *>(lParam);
        if (isPrompt) {
          self->layoutPrompt(Placement::suggested, suggested);
        } else {
          self->layoutProgress(Placement::suggested, suggested);
        }
        return 0;
      }
      break;
    case kStatusMessage: {
      auto *update = reinterpret_cast<StatusUpdate *>(lParam);
      if (self != nullptr && window == self->progress_.window) {
        self->showStatus(*update);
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
  Surface prompt_;
  HWND promptText_ = nullptr;
  HWND accept_ = nullptr;
  HWND cancel_ = nullptr;
  int defaultButton_ = kInstallButton;
  Surface progress_;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  int labelHeight_ = 0;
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
