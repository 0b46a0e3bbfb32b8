#include "common/text_offsets.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// "é" is two bytes and one unit, "日" three bytes and one unit, "😀" four bytes and two
// units (a surrogate pair), "a" one of each.
constexpr std::string_view kText = "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"
                                   "a";

TEST(TextOffsets, ConvertsBetweenBytesCodePointsAndUtf16Units) {
  TextOffsets offsets(kText);
  struct Row {
    std::size_t codePoint, byte, utf16;
  };
  for (const Row row : {Row{0, 0, 0}, Row{1, 2, 1}, Row{2, 5, 2}, Row{3, 9, 4}, Row{4, 10, 5}}) {
    EXPECT_EQ(offsets.byteOfCodePoint(row.codePoint), row.byte) << row.codePoint;
    EXPECT_EQ(offsets.utf16OfByte(row.byte), row.utf16) << row.byte;
    EXPECT_EQ(offsets.byteOfUtf16(row.utf16), row.byte) << row.utf16;
  }
  // Backwards starts over; inside a character counts the whole character.
  EXPECT_EQ(offsets.byteOfCodePoint(1), 2U);
  EXPECT_EQ(offsets.byteOfUtf16(3), 5U); // the second unit of the pair: the emoji's start
  EXPECT_EQ(offsets.utf16OfByte(6), 4U);
  // Past the end: the whole text.
  EXPECT_EQ(offsets.byteOfCodePoint(99), kText.size());
  EXPECT_EQ(offsets.byteOfUtf16(99), kText.size());
  EXPECT_EQ(offsets.utf16OfByte(99), 5U);
}

} // namespace
} // namespace tovik
