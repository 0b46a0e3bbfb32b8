#include "helper/tts_text.hpp"

#include "helper/utf8.hpp"

#include <string_view>

namespace tovik::helper {

namespace {

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    out += decodeUtf8(utf8, pos);
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    appendUtf8(out, c);
  }
  return out;
}

std::u32string_view trim(std::u32string_view text) {
  while (!text.empty() && isUnicodeSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isUnicodeSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Decimal digits (Unicode Nd) of the scripts a chat reply is likely to use.
bool isDigit(char32_t c) {
  const auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  return in(U'0', U'9') || in(0x0660, 0x0669) || in(0x06F0, 0x06F9) || in(0x0966, 0x096F) || in(0xFF10, 0xFF19);
}

// A word character for \b: letters, digits and the underscore of any script. Outside
// ASCII, punctuation, symbol and emoji blocks are the non-word characters.
bool isWordChar(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  }
  const auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  if (in(0x80, 0xBF)) {
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA || in(0xBC, 0xBE);
  }
  if (c == 0xD7 || c == 0xF7 || isUnicodeSpace(c)) {
    return false;
  }
  return !(in(0x2000, 0x2BFF) || in(0x3000, 0x303F) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF0F) ||
           in(0xFF1A, 0xFF20) || in(0xFF3B, 0xFF40) || in(0xFF5B, 0xFF65) || in(0xFFF0, 0xFFFF) ||
           in(0x1F000, 0x1FAFF));
}

char32_t asciiFold(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

bool boundaryAt(std::u32string_view text, std::size_t pos) {
  const bool before = pos > 0 && isWordChar(text[pos - 1]);
  const bool after = pos < text.size() && isWordChar(text[pos]);
  return before != after;
}

// Length of `literal` matched at `pos` (case-folded for ASCII when asked), else 0.
std::size_t matchLiteral(std::u32string_view text, std::size_t pos, std::u32string_view literal, bool ignoreCase) {
  if (text.size() - pos < literal.size()) {
    return 0;
  }
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const char32_t got = ignoreCase ? asciiFold(text[pos + i]) : text[pos + i];
    if (got != literal[i]) {
      return 0;
    }
  }
  return literal.size();
}

// \bLET'?S GO\b, case-sensitive.
std::size_t matchShoutedLetsGo(std::u32string_view text, std::size_t pos) {
  std::size_t end = pos + matchLiteral(text, pos, U"LET", false);
  if (end == pos) {
    return 0;
  }
  if (end < text.size() && text[end] == U'\'') {
    ++end;
  }
  const std::size_t tail = matchLiteral(text, end, U"S GO", false);
  return tail == 0 ? 0 : end + tail - pos;
}

// \bLets go\b, ignoring case.
std::size_t matchLetsGo(std::u32string_view text, std::size_t pos) { return matchLiteral(text, pos, U"lets go", true); }

// Replaces each non-overlapping match that has a word boundary on both sides.
template <typename Matcher, typename Replacer>
std::u32string replaceWords(std::u32string_view text, Matcher match, Replacer replacement) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (boundaryAt(text, pos)) {
      const std::size_t length = match(text, pos);
      if (length > 0 && boundaryAt(text, pos + length)) {
        out += replacement(text.substr(pos, length));
        pos += length;
        continue;
      }
    }
    out += text[pos++];
  }
  return out;
}

// \bv(\d+)\.(\d+)\b, ignoring case: the last digit run is taken whole, as a greedy match
// that must end at a boundary can never end inside a run of digits.
std::size_t matchVersion(std::u32string_view text, std::size_t pos) {
  if (asciiFold(text[pos]) != U'v') {
    return 0;
  }
  std::size_t end = pos + 1;
  const std::size_t majorStart = end;
  while (end < text.size() && isDigit(text[end])) {
    ++end;
  }
  if (end == majorStart || end >= text.size() || text[end] != U'.') {
    return 0;
  }
  const std::size_t minorStart = ++end;
  while (end < text.size() && isDigit(text[end])) {
    ++end;
  }
  return end == minorStart ? 0 : end - pos;
}

std::u32string spokenVersion(std::u32string_view match) {
  const std::size_t dot = match.find(U'.');
  return std::u32string(U"version ") + std::u32string(match.substr(1, dot - 1)) + U" point " +
         std::u32string(match.substr(dot + 1));
}

char32_t plainForm(char32_t c) {
  switch (c) {
  case 0x2018:
  case 0x2019:
  case 0x201A:
  case 0x201B:
    return U'\'';
  case 0x201C:
  case 0x201D:
  case 0x201E:
  case 0x201F:
    return U'"';
  case 0x2013:
  case 0x2014:
  case 0x2015:
  case 0x2212:
    return U'-';
  case 0x00A0:
    return U' ';
  default:
    return c;
  }
}

} // namespace

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimUnicode(std::string_view utf8) { return encode(trim(decode(utf8))); }

std::string clean_tts_text(std::string_view utf8) {
  const std::u32string decoded = decode(utf8);
  const std::u32string_view trimmed = trim(decoded);
  if (trimmed.empty()) {
    return {};
  }

  std::u32string plain;
  plain.reserve(trimmed.size());
  for (char32_t c : trimmed) {
    if (c == 0x2026) {
      plain += U"...";
    } else {
      plain += plainForm(c);
    }
  }

  std::u32string text = replaceWords(plain, matchShoutedLetsGo, [](auto) { return std::u32string(U"Let's go"); });
  text = replaceWords(text, matchLetsGo, [](auto) { return std::u32string(U"Let's go"); });
  text = replaceWords(text, matchVersion, spokenVersion);

  std::u32string collapsed;
  collapsed.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && (text[run] == U' ' || text[run] == U'\t')) {
      ++run;
    }
    if (run - i >= 2) {
      collapsed += U' ';
      i = run;
    } else {
      collapsed += text[i++];
    }
  }
  return encode(trim(collapsed));
}

} // namespace tovik::helper
