#pragma once

#include "common/build_info.hpp"

#include <string_view>

// The product's identity, shown by every component and matched by the installer
// (it recognises a running helper by kServiceName in /health).
namespace tovik {

inline constexpr std::string_view kProductName = "Tovik AI Sayvo";
inline constexpr std::string_view kServiceName = "AI Sayvo";

inline constexpr std::string_view kHelperHost = "127.0.0.1";
inline constexpr unsigned short kHelperPort = 5055;

} // namespace tovik
