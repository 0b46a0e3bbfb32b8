#include "common/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string_view argument;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\dir\\file", "C:\\dir\\file"},     // backslashes alone are literal
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""}, // trailing backslash doubled before the quote
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""}, // backslash before a quote: doubled, then \"
      {"tab\there", "\"tab\there\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted) << c.argument;
  }
}

TEST(WindowsCommandLine, QuotesProgramWithBlanks) {
  EXPECT_EQ(buildWindowsCommandLine("C:\\Program Files\\x.exe", {"-a", "b c"}),
            "\"C:\\Program Files\\x.exe\" -a \"b c\"");
  EXPECT_EQ(buildWindowsCommandLine("powershell.exe", {"-NoProfile"}), "powershell.exe -NoProfile");
}

} // namespace
} // namespace tovik
