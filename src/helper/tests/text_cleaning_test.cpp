#include "helper/tts_text.hpp"

#include <gtest/gtest.h>

namespace tovik::helper {
namespace {

TEST(CleanTtsText, SpeaksTextTheWayAVoiceShouldReadIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"Let\xE2\x80\x99s go\xE2\x80\xA6 v3.3 \xE2\x80\x94 now", "Let's go... version 3 point 3 - now"},
      {"LETS GO", "Let's go"},
      {"LET'S GO team", "Let's go team"},
      {"lets go", "Let's go"},
      {"LeTs Go!", "Let's go!"},
      {"outlets gone", "outlets gone"},
      {"v3.3.0-beta", "version 3 point 3.0-beta"},
      {"V2.10", "version 2 point 10"},
      {"see v2.1a", "see v2.1a"},
      {"dev3.3", "dev3.3"},
      {"\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x98single\xE2\x80\x99", "\"Quoted\" 'single'"},
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "a b"},
      {"  many   \t spaces\there  ", "many spaces\there"},
      {"line\n\nbreaks  stay", "line\n\nbreaks stay"},
      {" \t\n ", ""},
      {"", ""},
      {"2 \xE2\x88\x92 1", "2 - 1"},
      {"\xE6\x97\xA5\xE6\x9C\xAC v1.2", "\xE6\x97\xA5\xE6\x9C\xAC version 1 point 2"},
  };
  for (const auto &[input, expected] : cases) {
    EXPECT_EQ(cleanSpeechText(input), expected) << input;
  }
}

} // namespace
} // namespace tovik::helper

namespace tovik::helper {
namespace {

TEST(CleanTtsText, EachWordOfTheCleanedTextMapsBackToWhereItCameFrom) {
  struct Case {
    std::string input;
    std::string cleanedWord;  // its first occurrence in the cleaned text
    std::string originalWord; // where that word starts in the input (its first occurrence)
  };
  const Case cases[] = {
      {"  \xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x94 v3.3   now", "now", "now"},
      {"  \xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x94 v3.3   now", "version", "v3.3"},
      {"  \xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x94 v3.3   now", "Hi", "Hi"},
      {"LETS GO\xE2\x80\xA6 caf\xC3\xA9 ok", "caf", "caf"},
      {"lets go   \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 fin", "fin", "fin"},
      {"lets go   \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 fin", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\n\nb  c", "c", "c"},
  };
  for (const auto &c : cases) {
    std::vector<TextEdits> edits;
    const std::string cleaned = cleanSpeechText(c.input, &edits);
    EXPECT_EQ(cleaned, cleanSpeechText(c.input));
    const std::size_t at = cleaned.find(c.cleanedWord);
    ASSERT_NE(at, std::string::npos) << cleaned;
    EXPECT_EQ(originalByteOf(edits, at), c.input.find(c.originalWord)) << c.input << " / " << c.cleanedWord;
    EXPECT_EQ(originalByteOf(edits, cleaned.size()), c.input.size()) << c.input;
  }
}

} // namespace
} // namespace tovik::helper
