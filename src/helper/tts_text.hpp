#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::helper {

// Where the pieces of a rewritten text came from: each mark pairs a byte of the new text
// with the byte of the old one at which they agree again, after a trim or a replacement.
// Between marks the two run side by side; inside a replacement every byte maps into the
// text it replaced.
class TextEdits {
public:
  void mark(std::size_t newByte, std::size_t oldByte) { marks_.emplace_back(newByte, oldByte); }
  [[nodiscard]] std::size_t oldByteOf(std::size_t newByte) const;

private:
  std::vector<std::pair<std::size_t, std::size_t>> marks_;
};

// Text as a system voice should read it: typographic quotes, dashes and ellipses in their
// plain forms, "LETS GO" and "lets go" as "Let's go", "v3.3" as "version 3 point 3", runs
// of blanks as one space, trimmed. `utf8` must be valid UTF-8.
// With `edits`: the byte of `utf8` each byte of the result came from, one TextEdits per
// pass, the last pass last.
[[nodiscard]] std::string cleanSpeechText(std::string_view utf8, std::vector<TextEdits> *edits = nullptr);

// The byte of the original text that a byte of a cleaned text came from.
[[nodiscard]] std::size_t originalByteOf(const std::vector<TextEdits> &edits, std::size_t cleanedByte);

// Unicode white space as common string libraries trim it: the White_Space property plus the
// information separators U+001C to U+001F (bidirectional class B or S).
[[nodiscard]] bool isUnicodeSpace(char32_t code);

// Unicode-aware trim of UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
[[nodiscard]] std::string trimUnicode(std::string_view utf8);
// The same without a copy when the text is valid UTF-8.
void trimUnicodeInPlace(std::string &utf8);

} // namespace tovik::helper
