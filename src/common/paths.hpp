#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// All text in the product is UTF-8; these keep paths UTF-8 on Windows too, where a
// plain std::string would be taken in the ANSI code page.
namespace tovik {

[[nodiscard]] inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return {std::u8string(text.begin(), text.end())};
}

[[nodiscard]] inline std::string pathToUtf8(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

} // namespace tovik
