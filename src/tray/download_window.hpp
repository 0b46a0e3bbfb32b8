#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovik::tray {

// The title and (Linux) window role of the update download's window; the boxes have the
// product's name as title, so a box and this window are never taken for one another.
inline constexpr std::string_view kDownloadWindowTitle = "Tovik AI Sayvo Update";
inline constexpr std::string_view kDownloadWindowRole = "tovik-download";

// The small window that shows an update download's progress, with Cancel. Used on the UI
// thread only; destroying it closes the window.
class DownloadWindow {
public:
  DownloadWindow() = default;
  DownloadWindow(const DownloadWindow &) = delete;
  DownloadWindow &operator=(const DownloadWindow &) = delete;
  virtual ~DownloadWindow() = default;

  // The progress line and the bar's fraction (0 to 1; below 0 while the size is unknown).
  virtual void show(const std::string &text, double fraction) = 0;
};

// Opens the window (UI thread). Cancel, Escape and closing the window hide it at once and
// then run `onCancel`, once; the owner destroys the window afterwards.
[[nodiscard]] std::unique_ptr<DownloadWindow> openDownloadWindow(const std::string &text,
                                                                 std::function<void()> onCancel);

} // namespace tovik::tray
