#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// One argument quoted so that CommandLineToArgvW and the C runtime's parser give it
// back unchanged. ref: https://learn.microsoft.com/en-us/cpp/c-language/parsing-c-command-line-arguments
[[nodiscard]] std::string quoteWindowsArgument(std::string_view argument);

// The full command line for CreateProcessW: program first, then each argument.
[[nodiscard]] std::string buildWindowsCommandLine(std::string_view program, const std::vector<std::string> &arguments);

} // namespace tovik
