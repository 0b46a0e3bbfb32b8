#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

[[nodiscard]] std::string_view trimAsciiWhitespace(std::string_view text);
[[nodiscard]] std::string asciiLower(std::string_view text);

// The first `count` characters of UTF-8 text; a byte that starts no valid sequence
// counts as one character, so malformed input never reads past its end.
[[nodiscard]] std::string_view utf8Prefix(std::string_view text, std::size_t count);

// `text` in double quotes for a log line: quote, backslash and control characters escaped
// (\n, \r, \t, else \xNN), every other byte (UTF-8 included) as it is.
[[nodiscard]] std::string quotedLiteral(std::string_view text);

// A decimal integer the lenient way: ASCII blanks around it and one sign are allowed.
// A value beyond long long is the nearest end of its range, so a size check reads it as
// too large; anything else that is not a number is nothing.
[[nodiscard]] std::optional<long long> parseLenientInteger(std::string_view text);
// The same for a value that must fit an int (an option, a parameter): nothing otherwise.
[[nodiscard]] std::optional<int> parseLenientInt(std::string_view text);

} // namespace tovik
