#pragma once

#include <string>
#include <string_view>

namespace tovik {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at `pos`, advancing `pos` past it. A byte that starts no valid sequence
// (overlong forms, surrogates and values above U+10FFFF included) gives U+FFFD and
// advances by one byte.
[[nodiscard]] char32_t decodeUtf8(std::string_view text, std::size_t &pos);

// Whether the bytes are well-formed UTF-8 in the strict sense.
[[nodiscard]] bool isValidUtf8(std::string_view text);

void appendUtf8(std::string &out, char32_t code);

} // namespace tovik
