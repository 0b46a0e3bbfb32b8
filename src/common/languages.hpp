#pragma once

#include <array>
#include <string_view>

namespace tovik {

// The fifteen speech languages the product offers, ISO 639-1.
inline constexpr std::array<std::string_view, 15> kSupportedLanguages = {"ar", "de", "en", "es", "fr", "hi", "it", "ja",
                                                                         "ko", "nl", "pl", "pt", "ru", "tr", "zh"};

// Detect the spoken language; read each reply in its own language. Not a member of the set.
inline constexpr std::string_view kAutoLanguage = "auto";
inline constexpr std::string_view kDefaultLanguage = "en";

[[nodiscard]] constexpr bool isSupportedLanguage(std::string_view code) {
  for (auto supported : kSupportedLanguages) {
    if (supported == code) {
      return true;
    }
  }
  return false;
}

// A stored preference: "auto" or a supported code.
[[nodiscard]] constexpr bool isLanguageChoice(std::string_view code) {
  return code == kAutoLanguage || isSupportedLanguage(code);
}

// English has its own smaller, more accurate model; every other choice uses the multilingual one.
[[nodiscard]] constexpr std::string_view speechModelFor(std::string_view code) {
  return code == "en" ? std::string_view("base.en") : std::string_view("base");
}

} // namespace tovik
