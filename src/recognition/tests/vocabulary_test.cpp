#include "recognition/vocabulary.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::recognition {
namespace {

TEST(Vocabulary, FindsSpecialTokensOfBothLayouts) {
  auto multilingual = Vocabulary::readFromModelFolder(testing::fixturePath("tiny"));
  ASSERT_TRUE(multilingual.ok()) << multilingual.error().message;
  EXPECT_EQ(multilingual->size(), 51865U);
  const auto &m = multilingual->special();
  EXPECT_EQ(m.endOfText, 50257);
  EXPECT_EQ(m.startOfTranscript, 50258);
  EXPECT_EQ(m.translate, 50358);
  EXPECT_EQ(m.transcribe, 50359);
  EXPECT_EQ(m.startOfLm, 50360);
  EXPECT_EQ(m.startOfPrevious, 50361);
  EXPECT_EQ(m.noSpeech, 50362); // named <|nocaptions|> in this vocabulary
  EXPECT_EQ(m.noTimestamps, 50363);
  EXPECT_EQ(m.timestampBegin, 50364);
  EXPECT_EQ(multilingual->languageToken("en"), 50259);
  EXPECT_EQ(multilingual->languageToken("de"), 50261);
  EXPECT_EQ(multilingual->languageToken("xx"), std::nullopt);

  auto english = Vocabulary::readFromModelFolder(testing::fixturePath("tiny.en"));
  ASSERT_TRUE(english.ok()) << english.error().message;
  EXPECT_EQ(english->size(), 51864U);
  EXPECT_EQ(english->special().endOfText, 50256);
  EXPECT_EQ(english->special().noSpeech, 50361);
  EXPECT_EQ(english->special().timestampBegin, 50363);
}

std::string withSpecials(std::vector<std::string> tokens) {
  for (const char *s : {"<|endoftext|>", "<|startoftranscript|>", "<|translate|>", "<|transcribe|>", "<|startoflm|>",
                        "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>", "<|0.00|>"}) {
    tokens.emplace_back(s);
  }
  std::string text;
  for (const auto &t : tokens) {
    text += t + "\n";
  }
  return text;
}

TEST(Vocabulary, DecodesByteLevelTokensToUtf8) {
  // "Ġ" is the space byte, "Ã" and "¤" are the bytes C3 A4 of "ä", "Ċ" a newline.
  auto v = Vocabulary::fromLines(withSpecials({"ĠHall", "o", "Ġb", "Ã", "¤", "r", "Ċ", "\xC3\xA9t\xC3\xA9"}));
  ASSERT_TRUE(v.ok()) << v.error().message;
  const int eot = v->special().endOfText;
  struct Case {
    std::vector<int> ids;
    std::string text;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5}, " Hallo bär"},
      {{0, eot, 1, eot + 1, eot + 8}, " Hallo"}, // special and timestamp tokens leave no text
      {{6}, "\n"},
      {{3}, "\xEF\xBF\xBD"}, // half a character
      {{3, 3, 4}, "\xEF\xBF\xBD\xC3\xA4"},
      {{7}, "\xEF\xBF\xBDt\xEF\xBF\xBD"}, // é is the byte E9 here: not UTF-8 on its own
  };
  for (const auto &c : cases) {
    EXPECT_EQ(v->decodeText(c.ids), c.text);
  }
}

TEST(Vocabulary, ReplacesInvalidUtf8LikePython) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                         // truncated: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate: each byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
      {"a\xFFz", "a\xEF\xBF\xBDz"},
  };
  for (const auto &[in, out] : cases) {
    EXPECT_EQ(replaceInvalidUtf8(in), out);
  }
}

TEST(Vocabulary, RefusesAVocabularyWithoutWhisperTokens) {
  auto v = Vocabulary::fromLines("a\nb\n");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "vocabulary has no <|endoftext|> token");
  auto json = Vocabulary::fromJson("{}");
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message, "vocabulary is not a json list");
}

} // namespace
} // namespace tovik::recognition
