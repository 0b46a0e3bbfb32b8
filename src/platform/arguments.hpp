#pragma once

#include <string>
#include <vector>

namespace tovik::platform {

// The program's command line as UTF-8, program name first. On Windows it is read from
// the wide command line, so names outside the ANSI code page arrive intact.
[[nodiscard]] std::vector<std::string> commandLineArguments(int argc, char **argv);

} // namespace tovik::platform
