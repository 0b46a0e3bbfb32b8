// Shows the installer's own windows (its InstallerUi, with its manifest) without installing,
// for the DPI test under Wine, and reports how each control fits:
//   installer_ui_probe <folder> [new dpi]
// first the update prompt with its longest question, then the progress window with its
// longest status. Once a window shows, its report is written to <folder>/prompt.txt or
// progress.txt; with [new dpi], the window then gets the WM_DPICHANGED of a move to a monitor
// of that scale and is reported again (prompt-moved.txt, progress-moved.txt). Each report
// waits for <report>.close (the test's screenshot is taken) before the next step. One run
// shows both windows: Wine reads the scale once per process.
#include "common/product.hpp"
#include "installation/path_rules.hpp"
#include "installer/installer_ui.hpp"
#include "installer/update_choice.hpp"
#include "platform/win32/wide.hpp"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tovik::platform::win32::toWide;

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

std::wstring textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// This process's visible top-level window with the title.
HWND ownWindow(const std::wstring &title) {
  for (;;) {
    HWND window = ::FindWindowW(L"TovikInstallerWindow", title.c_str());
    DWORD process = 0;
    if (window != nullptr) {
      ::GetWindowThreadProcessId(window, &process);
    }
    if (window != nullptr && process == ::GetCurrentProcessId() && ::IsWindowVisible(window) != FALSE) {
      return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct Report {
  std::ostringstream text;
  bool fits = true;
};

// Measured with the control's own font, as it draws its text.
void describe(HWND control, const RECT &client, Report &report) {
  wchar_t name[64] = {};
  ::GetClassNameW(control, name, 64);
  RECT box{};
  ::GetWindowRect(control, &box);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT *>(&box), 2);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  const std::wstring text = textOf(control);
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const bool isStatic = ::_wcsicmp(name, L"Static") == 0;
  const bool isButton = ::_wcsicmp(name, L"Button") == 0;
  RECT needed{0, 0, isStatic ? width : 0, 0};
  ::DrawTextW(dc, text.c_str(), -1, &needed,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (isStatic ? DT_WORDBREAK | DT_EDITCONTROL : 0U));
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  bool fits = box.left >= 0 && box.top >= 0 && box.right <= client.right && box.bottom <= client.bottom;
  if (isStatic) {
    fits = fits && needed.bottom - needed.top <= height && needed.right - needed.left <= width;
  } else if (isButton) {
    // The label with the frame and focus rectangle around it (3 pixels a side at least).
    fits = fits && needed.right - needed.left + 6 <= width && metrics.tmHeight + 6 <= height;
  }
  report.fits = report.fits && fits;
  std::string shown = utf8(text);
  for (char &c : shown) {
    c = c == '\r' || c == '\n' ? '|' : c;
  }
  report.text << "control " << utf8(name) << " \"" << shown << "\" at " << box.left << ',' << box.top << ' ' << width
              << 'x' << height << " font " << metrics.tmHeight << " needs " << needed.right - needed.left << 'x'
              << needed.bottom - needed.top << " fits " << (fits ? 1 : 0) << '\n';
}

void writeReport(HWND window, const fs::path &file) {
  Report report;
  RECT client{};
  ::GetClientRect(window, &client);
  RECT outer{};
  ::GetWindowRect(window, &outer);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  report.text << "dpi " << ::GetDpiForWindow(window) << '\n'
              << "client " << client.right << 'x' << client.bottom << '\n'
              << "window " << outer.left << ',' << outer.top << ' ' << outer.right - outer.left << 'x'
              << outer.bottom - outer.top << '\n';
  report.fits =
      outer.left >= work.left && outer.top >= work.top && outer.right <= work.right && outer.bottom <= work.bottom;
  for (HWND control = ::GetWindow(window, GW_CHILD); control != nullptr; control = ::GetWindow(control, GW_HWNDNEXT)) {
    describe(control, client, report);
  }
  report.text << "fits " << (report.fits ? 1 : 0) << '\n';
  const fs::path partial = fs::path(file).concat(".partial");
  std::ofstream(partial, std::ios::binary) << report.text.str();
  fs::rename(partial, file);
}

// Writes the report and waits for the test's word (its screenshot is taken).
void reportAndWait(HWND window, const fs::path &report) {
  writeReport(window, report);
  const fs::path close = fs::path(report).concat(".close");
  while (!fs::exists(close)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Reports the window as it shows; with `dpi`, then moves it to that DPI the way Windows does
// when the window goes to a monitor of another scale, and reports it again (<name>-moved).
void watch(const std::wstring &title, const fs::path &folder, const std::string &name, UINT dpi) {
  HWND window = ownWindow(title);
  reportAndWait(window, folder / (name + ".txt"));
  if (dpi != 0) {
    RECT at{};
    ::GetWindowRect(window, &at);
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&at));
    reportAndWait(window, folder / (name + "-moved.txt"));
  }
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) {
    return 2;
  }
  const fs::path folder = argv[1];
  const UINT dpi = argc > 2 ? static_cast<UINT>(_wtoi(argv[2])) : 0;
  auto ui = tovik::installer::makeDesktopUi(fs::path(), fs::path());
  const std::string title(tovik::kProductName);

  std::thread watcher([&] {
    watch(toWide(title), folder, "prompt", dpi);
    ::PostMessageW(ownWindow(toWide(title)), WM_COMMAND, IDCANCEL, 0);
  });
  const bool accepted =
      ui->ask(tovik::installer::updatePrompt("9.0.0", tovik::kVersionText, tovik::installer::PackageAge::older));
  watcher.join();
  std::printf("answer %s\n", accepted ? "accept" : "cancel");
  std::fflush(stdout);

  const std::string progressTitle = title + " Installer";
  ui->openProgress(progressTitle, "Preparing " + title + "...");
  ui->runWhileShowing([&] {
    // The longest status: the model stage, wrapped, and the download counter below it.
    ui->status(72, "Preparing local speech recognition (first install can take a few minutes)...\n" +
                       tovik::installation::downloadStatus("Downloading model.bin: 145217532 of 145217532 bytes (100%)")
                           .value_or(""));
    // The report is taken once the window shows that text.
    HWND label = ::FindWindowExW(ownWindow(toWide(progressTitle)), nullptr, L"Static", nullptr);
    while (textOf(label).find(L"Downloading") == std::wstring::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    watch(toWide(progressTitle), folder, "progress", dpi);
  });
  ui->closeProgress();
  return 0;
}
