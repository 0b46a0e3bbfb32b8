#include "common/text_offsets.hpp"

#include "common/utf8.hpp"

namespace tovik {

void TextOffsets::restartUnless(bool ahead) {
  if (!ahead) {
    place_ = {};
  }
}

void TextOffsets::step() {
  const std::size_t from = place_.byte;
  const char32_t code = decodeUtf8(text_, place_.byte);
  // An invalid byte stands for one U+FFFD, as a decoder of the page's strings would make it.
  place_.utf16 += (code > 0xFFFF && place_.byte - from == 4) ? 2 : 1;
  ++place_.codePoint;
}

std::size_t TextOffsets::byteOfCodePoint(std::size_t index) {
  restartUnless(index >= place_.codePoint);
  while (place_.codePoint < index && place_.byte < text_.size()) {
    step();
  }
  return place_.byte;
}

std::size_t TextOffsets::byteOfUtf16(std::size_t index) {
  restartUnless(index >= place_.utf16);
  while (place_.byte < text_.size()) {
    Place before = place_;
    step();
    if (place_.utf16 > index) {
      place_ = before;
      break;
    }
  }
  return place_.byte;
}

std::size_t TextOffsets::utf16OfByte(std::size_t byte) {
  restartUnless(byte >= place_.byte);
  while (place_.byte < byte && place_.byte < text_.size()) {
    step();
  }
  return place_.utf16;
}

} // namespace tovik
