#include "common/text.hpp"

#include <cstdio>

namespace tovik {

namespace {
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80U) {
    return 1;
  }
  if ((lead & 0xE0U) == 0xC0U) {
    return 2;
  }
  if ((lead & 0xF0U) == 0xE0U) {
    return 3;
  }
  if ((lead & 0xF8U) == 0xF0U) {
    return 4;
  }
  return 1;
}
} // namespace

std::string_view trimAsciiWhitespace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isAsciiSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < count && pos < text.size(); ++chars) {
    std::size_t len = sequenceLength(static_cast<unsigned char>(text[pos]));
    bool valid = pos + len <= text.size();
    for (std::size_t i = 1; valid && i < len; ++i) {
      valid = (static_cast<unsigned char>(text[pos + i]) & 0xC0U) == 0x80U;
    }
    pos += valid ? len : 1;
  }
  return text.substr(0, pos);
}

std::string quotedLiteral(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (byte < 0x20U || byte == 0x7FU) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
        out += escaped;
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

} // namespace tovik
