#include "common/windows_command_line.hpp"

namespace tovik {

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are escapes: double them, then escape the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes sit before the closing quote, so they are doubled too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string buildWindowsCommandLine(std::string_view program, const std::vector<std::string> &arguments) {
  // The program name follows simpler rules (no escapes); quoting it whole is enough
  // because a file name cannot contain a double quote.
  std::string line;
  const bool quote = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
  if (quote) {
    line += '"';
  }
  line.append(program);
  if (quote) {
    line += '"';
  }
  for (const auto &argument : arguments) {
    line += ' ';
    line += quoteWindowsArgument(argument);
  }
  return line;
}

} // namespace tovik
