#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::installation {

// Whether `path` lies inside `folder`, compared by whole path components after making
// both absolute and normal: ".../Tovik-AI-Sayvo-old/x" is not inside ".../Tovik-AI-Sayvo".
// `ignoreCase` as Windows compares paths (ASCII letters only, which is what the install
// folder's own name needs).
[[nodiscard]] bool isInsideFolder(const std::filesystem::path &path, const std::filesystem::path &folder,
                                  bool ignoreCase);

// The page that finishes Chrome setup, from setup-url.txt: trimmed; empty means the
// extensions page. Only an https: address or chrome://extensions/ is taken, so the file
// can never hand Chrome a switch, a local file or a script address; anything else gives
// nothing.
[[nodiscard]] std::optional<std::string> setupPage(std::string_view fileContent);
[[nodiscard]] bool isExtensionsPage(std::string_view page);

// The model for a stored language preference: "base.en" for "en", else "base".
[[nodiscard]] std::string modelForLanguage(std::string_view fileContent);

// One progress line of `ai_sayvo_server --prepare-model` for model.bin
// ("Downloading model.bin: 1048576 of 145217532 bytes (0%)") as the progress window says it
// ("Downloading the speech model: 1.0 of 145.2 MB (0%)"); nothing for other lines.
[[nodiscard]] std::optional<std::string> downloadStatus(std::string_view line);

// "Exec=" quoting of a desktop entry: the argument in double quotes with the quote, backtick,
// dollar and backslash escaped, % doubled, then the value's own backslash escaping on top.
[[nodiscard]] std::string desktopExecArgument(std::string_view argument);

} // namespace tovik::installation
