#pragma once

#include <string>
#include <string_view>

namespace tovik::helper {

// Text as a system voice should read it: typographic quotes, dashes and ellipses in their
// plain forms, "LETS GO" and "lets go" as "Let's go", "v3.3" as "version 3 point 3", runs
// of blanks as one space, trimmed. `utf8` must be valid UTF-8.
[[nodiscard]] std::string clean_tts_text(std::string_view utf8);

// Python-compatible Unicode white space, as str.strip() removes it.
[[nodiscard]] bool isUnicodeSpace(char32_t code);

// Unicode-aware trim of UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
[[nodiscard]] std::string trimUnicode(std::string_view utf8);
// The same without a copy when the text is valid UTF-8.
void trimUnicodeInPlace(std::string &utf8);

} // namespace tovik::helper
