#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik::tray {

// Used when update-url.txt is missing, unreadable or blank.
inline constexpr std::string_view kFallbackUpdateUrl = "https://tovik-ai-sayvo.example/tovik-ai-sayvo/update.json";

// The manifest's address: update-url.txt trimmed, else the fallback. Never empty.
[[nodiscard]] std::string updateUrl(const std::filesystem::path &updateUrlFile);

// `url` with its query parameter "t" set to `unixSeconds` (other parameters kept, all
// sorted by name and form-encoded), so no cache between here and the maker answers
// from an old copy. An address that does not parse comes back unchanged.
[[nodiscard]] std::string cacheBustedUrl(std::string_view url, std::int64_t unixSeconds);

} // namespace tovik::tray
