#pragma once

#include <string>
#include <vector>

namespace tovik::tray {

// The program: the tray, or one of the one-off modes named on the command line
// (arguments after the program name).
int trayMain(const std::vector<std::string> &arguments);

} // namespace tovik::tray
