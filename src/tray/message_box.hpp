#pragma once

#include "platform/message_box.hpp"

#include <string>
#include <string_view>

namespace tovik::tray {

inline constexpr std::string_view kBoxTitle = "Tovik AI Sayvo";
inline constexpr platform::MessageBoxStyle kBoxError{platform::MessageIcon::error};
inline constexpr platform::MessageBoxStyle kBoxWarning{platform::MessageIcon::warning};
inline constexpr platform::MessageBoxStyle kBoxInformation{platform::MessageIcon::information};
// Questions whose Yes changes the installation: No is the default.
inline constexpr platform::MessageBoxStyle kBoxYesNoWarning{platform::MessageIcon::warning,
                                                            platform::MessageButtons::yesNo, true};
inline constexpr platform::MessageBoxStyle kBoxYesNoInformation{platform::MessageIcon::information,
                                                                platform::MessageButtons::yesNo, true};

// A message box titled "Tovik AI Sayvo", brought to the foreground, owned by the tray window
// once it exists; returns the button that closed it, none when no box could be shown.
platform::MessageAnswer showMessageBox(const std::string &text, platform::MessageBoxStyle style);

} // namespace tovik::tray
