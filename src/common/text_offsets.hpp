#pragma once

#include <cstddef>
#include <string_view>

namespace tovik {

// Offsets into one UTF-8 text in the units others count in: code points (espeak-ng) and
// UTF-16 code units (SAPI, and the strings of a web page). Word progress moves forward, so
// each conversion starts from the previous one's place; a step back starts over.
class TextOffsets {
public:
  explicit TextOffsets(std::string_view utf8) : text_(utf8) {}

  // The byte at which code point `index` starts; past the end: the text's size.
  [[nodiscard]] std::size_t byteOfCodePoint(std::size_t index);
  // The byte of the character that holds UTF-16 unit `index`; past the end: the size.
  [[nodiscard]] std::size_t byteOfUtf16(std::size_t index);
  // UTF-16 units before `byte` (a byte inside a character counts the whole character).
  [[nodiscard]] std::size_t utf16OfByte(std::size_t byte);

private:
  struct Place {
    std::size_t byte = 0;
    std::size_t codePoint = 0;
    std::size_t utf16 = 0;
  };
  // Moves to the start of the text when `ahead` says the target is behind the place.
  void restartUnless(bool ahead);
  // One character forward.
  void step();

  std::string_view text_;
  Place place_;
};

} // namespace tovik
