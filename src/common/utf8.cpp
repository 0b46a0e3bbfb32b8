#include "common/utf8.hpp"

#include <cstdint>

namespace tovik {

namespace {
// ref: https://www.unicode.org/versions/Unicode15.0.0/ch03.pdf table 3-7 (well-formed sequences)
bool continuation(unsigned char byte, unsigned char low = 0x80U, unsigned char high = 0xBFU) {
  return byte >= low && byte <= high;
}
} // namespace

char32_t decodeUtf8(std::string_view text, std::size_t &pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
  const std::size_t left = text.size() - pos;
  if (lead < 0x80U) {
    ++pos;
    return lead;
  }
  if (lead >= 0xC2U && lead <= 0xDFU && left >= 2 && continuation(at(pos + 1))) {
    const char32_t code = (static_cast<char32_t>(lead & 0x1FU) << 6U) | (at(pos + 1) & 0x3FU);
    pos += 2;
    return code;
  }
  if (lead >= 0xE0U && lead <= 0xEFU && left >= 3) {
    const unsigned char low = lead == 0xE0U ? 0xA0U : 0x80U;
    const unsigned char high = lead == 0xEDU ? 0x9FU : 0xBFU;
    if (continuation(at(pos + 1), low, high) && continuation(at(pos + 2))) {
      const char32_t code = (static_cast<char32_t>(lead & 0x0FU) << 12U) |
                            (static_cast<char32_t>(at(pos + 1) & 0x3FU) << 6U) | (at(pos + 2) & 0x3FU);
      pos += 3;
      return code;
    }
  }
  if (lead >= 0xF0U && lead <= 0xF4U && left >= 4) {
    const unsigned char low = lead == 0xF0U ? 0x90U : 0x80U;
    const unsigned char high = lead == 0xF4U ? 0x8FU : 0xBFU;
    if (continuation(at(pos + 1), low, high) && continuation(at(pos + 2)) && continuation(at(pos + 3))) {
      const char32_t code = (static_cast<char32_t>(lead & 0x07U) << 18U) |
                            (static_cast<char32_t>(at(pos + 1) & 0x3FU) << 12U) |
                            (static_cast<char32_t>(at(pos + 2) & 0x3FU) << 6U) | (at(pos + 3) & 0x3FU);
      pos += 4;
      return code;
    }
  }
  ++pos;
  return kReplacementCharacter;
}

bool isValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (decodeUtf8(text, pos) == kReplacementCharacter && pos - start == 1) {
      return false;
    }
  }
  return true;
}

void appendUtf8(std::string &out, char32_t code) {
  const auto value = static_cast<std::uint32_t>(code);
  if (value < 0x80U) {
    out += static_cast<char>(value);
  } else if (value < 0x800U) {
    out += static_cast<char>(0xC0U | (value >> 6U));
    out += static_cast<char>(0x80U | (value & 0x3FU));
  } else if (value < 0x10000U) {
    out += static_cast<char>(0xE0U | (value >> 12U));
    out += static_cast<char>(0x80U | ((value >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (value & 0x3FU));
  } else {
    out += static_cast<char>(0xF0U | (value >> 18U));
    out += static_cast<char>(0x80U | ((value >> 12U) & 0x3FU));
    out += static_cast<char>(0x80U | ((value >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (value & 0x3FU));
  }
}

} // namespace tovik
