#include "helper/tts_text.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tovik::helper {

namespace {

// The text works in UTF-8 throughout: a reply near the size limit is read in a few
// passes over one or two copies of itself, never widened to four bytes a character.

// The code point that starts at `pos` (which must start one).
char32_t codePointAt(std::string_view text, std::size_t pos) {
  return decodeUtf8(text, pos);
}

// The code point that ends just before `pos`, in valid UTF-8.
char32_t codePointBefore(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
    --start;
  }
  return decodeUtf8(text, start);
}

// Where the text is left after trimming Unicode white space from both ends.
std::pair<std::size_t, std::size_t> trimBounds(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!isUnicodeSpace(decodeUtf8(text, pos))) {
      begin = std::min(begin, start);
      end = pos;
    }
  }
  return begin < end ? std::pair{begin, end} : std::pair{std::size_t{0}, std::size_t{0}};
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
  return !(in(0x2000, 0x2BFF) || in(0x3000, 0x303F) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF0F) || in(0xFF1A, 0xFF20) ||
           in(0xFF3B, 0xFF40) || in(0xFF5B, 0xFF65) || in(0xFFF0, 0xFFFF) || in(0x1F000, 0x1FAFF));
}

char32_t asciiFold(char32_t c) {
  return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
}

bool boundaryAt(std::string_view text, std::size_t pos) {
  const bool before = pos > 0 && isWordChar(codePointBefore(text, pos));
  const bool after = pos < text.size() && isWordChar(codePointAt(text, pos));
  return before != after;
}

// Length of the ASCII `literal` matched at `pos` (case-folded when asked), else 0.
std::size_t matchLiteral(std::string_view text, std::size_t pos, std::string_view literal, bool ignoreCase) {
  if (text.size() - pos < literal.size()) {
    return 0;
  }
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const auto got = static_cast<unsigned char>(text[pos + i]);
    const char32_t folded = ignoreCase ? asciiFold(got) : got;
    if (folded != static_cast<unsigned char>(literal[i])) {
      return 0;
    }
  }
  return literal.size();
}

// \bLET'?S GO\b, case-sensitive.
std::size_t matchShoutedLetsGo(std::string_view text, std::size_t pos) {
  std::size_t end = pos + matchLiteral(text, pos, "LET", false);
  if (end == pos) {
    return 0;
  }
  if (end < text.size() && text[end] == '\'') {
    ++end;
  }
  const std::size_t tail = matchLiteral(text, end, "S GO", false);
  return tail == 0 ? 0 : end + tail - pos;
}

// \bLets go\b, ignoring case.
std::size_t matchLetsGo(std::string_view text, std::size_t pos) {
  return matchLiteral(text, pos, "lets go", true);
}

// Replaces each non-overlapping match that has a word boundary on both sides.
template <typename Matcher, typename Replacer>
std::string replaceWords(std::string_view text, Matcher match, Replacer replacement, TextEdits *edits) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (boundaryAt(text, pos)) {
      const std::size_t length = match(text, pos);
      if (length > 0 && boundaryAt(text, pos + length)) {
        out += replacement(text.substr(pos, length));
        pos += length;
        if (edits != nullptr) {
          edits->mark(out.size(), pos);
        }
        continue;
      }
    }
    const std::size_t start = pos;
    (void)decodeUtf8(text, pos);
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// Past the run of decimal digits that starts at `pos`.
std::size_t skipDigits(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!isDigit(decodeUtf8(text, next))) {
      break;
    }
    pos = next;
  }
  return pos;
}

// \bv(\d+)\.(\d+)\b, ignoring case: the last digit run is taken whole, as a greedy match
// that must end at a boundary can never end inside a run of digits.
std::size_t matchVersion(std::string_view text, std::size_t pos) {
  if (asciiFold(static_cast<unsigned char>(text[pos])) != U'v') {
    return 0;
  }
  const std::size_t majorStart = pos + 1;
  std::size_t end = skipDigits(text, majorStart);
  if (end == majorStart || end >= text.size() || text[end] != '.') {
    return 0;
  }
  const std::size_t minorStart = ++end;
  end = skipDigits(text, minorStart);
  return end == minorStart ? 0 : end - pos;
}

std::string spokenVersion(std::string_view match) {
  const std::size_t dot = match.find('.');
  return "version " + std::string(match.substr(1, dot - 1)) + " point " + std::string(match.substr(dot + 1));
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

std::string trimUnicode(std::string_view utf8) {
  const auto [begin, end] = trimBounds(utf8);
  const std::string_view kept = utf8.substr(begin, end - begin);
  if (isValidUtf8(kept)) {
    return std::string(kept);
  }
  std::string out;
  out.reserve(kept.size());
  for (std::size_t pos = 0; pos < kept.size();) {
    appendUtf8(out, decodeUtf8(kept, pos));
  }
  return out;
}

void trimUnicodeInPlace(std::string &utf8) {
  if (!isValidUtf8(utf8)) {
    utf8 = trimUnicode(utf8);
    return;
  }
  const auto [begin, end] = trimBounds(utf8);
  utf8.erase(end);
  utf8.erase(0, begin);
}

std::size_t TextEdits::oldByteOf(std::size_t newByte) const {
  // The last mark at or before the byte, and the old text's place at the next one.
  const auto next = std::upper_bound(marks_.begin(), marks_.end(), newByte,
                                     [](std::size_t byte, const auto &mark) { return byte < mark.first; });
  const std::pair<std::size_t, std::size_t> from =
      next == marks_.begin() ? std::pair<std::size_t, std::size_t>{0, 0} : *std::prev(next);
  const std::size_t old = from.second + (newByte - from.first);
  return next == marks_.end() ? old : std::min(old, next->second);
}

std::size_t originalByteOf(const std::vector<TextEdits> &edits, std::size_t cleanedByte) {
  std::size_t byte = cleanedByte;
  for (auto pass = edits.rbegin(); pass != edits.rend(); ++pass) {
    byte = pass->oldByteOf(byte);
  }
  return byte;
}

std::string cleanSpeechText(std::string_view utf8, std::vector<TextEdits> *edits) {
  const auto pass = [edits]() -> TextEdits * { return edits != nullptr ? &edits->emplace_back() : nullptr; };
  const auto [begin, end] = trimBounds(utf8);
  if (begin == end) {
    return {};
  }
  const std::string_view trimmed = utf8.substr(begin, end - begin);

  std::string text;
  text.reserve(trimmed.size());
  TextEdits *plain = pass();
  if (plain != nullptr) {
    plain->mark(0, begin);
  }
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t from = pos;
    const char32_t c = decodeUtf8(trimmed, pos);
    const std::size_t size = text.size();
    if (c == 0x2026) {
      text += "...";
    } else {
      appendUtf8(text, plainForm(c));
    }
    if (plain != nullptr && text.size() - size != pos - from) {
      plain->mark(text.size(), begin + pos);
    }
  }

  text = replaceWords(
      text, matchShoutedLetsGo, [](auto) { return std::string("Let's go"); }, pass());
  text = replaceWords(
      text, matchLetsGo, [](auto) { return std::string("Let's go"); }, pass());
  text = replaceWords(text, matchVersion, spokenVersion, pass());

  // Runs of two or more blanks become one space; the text only shrinks, so in place.
  TextEdits *blanks = pass();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && (text[run] == ' ' || text[run] == '\t')) {
      ++run;
    }
    if (run - i >= 2) {
      text[kept++] = ' ';
      i = run;
      if (blanks != nullptr) {
        blanks->mark(kept, i);
      }
    } else {
      text[kept++] = text[i++];
    }
  }
  text.resize(kept);
  // Valid UTF-8 loses only white space at its end here (its start is trimmed already), so
  // no byte moves.
  trimUnicodeInPlace(text);
  return text;
}

} // namespace tovik::helper
