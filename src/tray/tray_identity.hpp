#pragma once

#include "common/build_info.hpp"
#include "common/product.hpp"

#include <string>
#include <string_view>

// Names other programs find the tray controller by (the installer, a second copy).
namespace tovik::tray {

inline constexpr std::string_view kWindowClassName = "TovikAISayvoWindow";
inline constexpr std::string_view kWindowName = "Tovik AI Sayvo";
inline constexpr std::string_view kMutexName = "Local\\Tovik-AI-Sayvo-Tray-v32";
inline constexpr std::string_view kLockFileName = "tovik-ai-sayvo-tray-v32.lock";
// The indicator's id on the session bus (part of its object path).
inline constexpr std::string_view kIndicatorId = "tovik-ai-sayvo";
// Linux: the running tray's name on the session bus; later copies hand it their request.
inline constexpr std::string_view kApplicationId = "ai.tovik.Sayvo";
// Linux: the role of the window that offers the menu where no icon can be shown.
inline constexpr std::string_view kControlWindowRole = "tovik-control";

// The icon's tooltip and title: the product and this build's version (build_info.hpp).
[[nodiscard]] inline std::string trayTooltip() {
  return std::string(kProductName) + " v" + std::string(kVersionText);
}

// Window messages of the tray window.
inline constexpr unsigned kTrayCallbackMessage = 0x401;     // WM_USER + 1
inline constexpr unsigned kUpdateAvailableMessage = 0x8014; // WM_APP + 20
inline constexpr unsigned kRunQueuedMessage = 0x8015;       // WM_APP + 21: work handed to the UI thread
inline constexpr unsigned kTrayIconId = 1;

} // namespace tovik::tray
