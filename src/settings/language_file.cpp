#include "settings/language_file.hpp"

#include "common/languages.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"

namespace tovik {

namespace {
// 32 characters of UTF-8 take at most four bytes each.
constexpr std::size_t kReadBytes = kLanguageFileReadLimit * 4;
constexpr std::string_view kTemporaryPrefix = ".tovik-language-";
} // namespace

std::string parseLanguageSelection(std::string_view content) {
  std::string code = asciiLower(trimAsciiWhitespace(utf8Prefix(content, kLanguageFileReadLimit)));
  if (isLanguageChoice(code)) {
    return code;
  }
  return std::string(kDefaultLanguage);
}

std::string readLanguageSelection(const std::filesystem::path &file) {
  auto content = platform::readFilePrefix(file, kReadBytes);
  if (!content.ok()) {
    return std::string(kDefaultLanguage);
  }
  return parseLanguageSelection(content.value());
}

Status saveLanguageSelection(const std::filesystem::path &file, std::string_view code, LineEnd lineEnd) {
  std::string content(code);
  content += lineEnd == LineEnd::crLf ? "\r\n" : "\n";
  return platform::replaceFileAtomically(file, kTemporaryPrefix, content);
}

} // namespace tovik
