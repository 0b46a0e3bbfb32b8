#include "common/text.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Text, TrimsAsciiWhitespaceOnly) {
  EXPECT_EQ(trimAsciiWhitespace(" \t de \r\n"), "de");
  EXPECT_EQ(trimAsciiWhitespace("\r\n"), "");
  EXPECT_EQ(trimAsciiWhitespace("a b"), "a b");
}

TEST(Text, LowersAsciiLettersOnly) {
  EXPECT_EQ(asciiLower("AuTo-\xC3\x89"), "auto-\xC3\x89");
}

TEST(Text, Utf8PrefixCountsCharactersNotBytes) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::string_view expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},
      {"\xC3\xA9\xC3\xA9x", 2, "\xC3\xA9\xC3\xA9"}, // two-byte characters
      {"\xF0\x9F\x98\x80z", 1, "\xF0\x9F\x98\x80"}, // four-byte character
      {"\xC3", 1, "\xC3"},                          // truncated sequence: one byte
      {"\xFF\xFEz", 2, "\xFF\xFE"},                 // invalid bytes: one each
      {"\xE2\x82x", 1, "\xE2"},                     // bad continuation
  };
  for (const auto &c : cases) {
    EXPECT_EQ(utf8Prefix(c.text, c.count), c.expected);
  }
}

} // namespace
} // namespace tovik
