#pragma once

#include <string>
#include <string_view>

namespace tovik::helper {

// Text as a system voice should read it: typographic quotes, dashes and ellipses in their
// plain forms, "LETS GO" and "lets go" as "Let's go", "v3.3" as "version 3 point 3", runs
// of blanks as one space, trimmed. `utf8` must be valid UTF-8.
[[nodiscard]] std::string cleanSpeechText(std::string_view utf8);

// Unicode white space as common string libraries trim it: the White_Space property plus the
// information separators U+001C to U+001F (bidirectional class B or S).
[[nodiscard]] bool isUnicodeSpace(char32_t code);

// Unicode-aware trim of UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
[[nodiscard]] std::string trimUnicode(std::string_view utf8);
// The same without a copy when the text is valid UTF-8.
void trimUnicodeInPlace(std::string &utf8);

} // namespace tovik::helper
