#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik::tray {

// The manifest's address: update-url.txt trimmed (the package writes the address the build
// was configured with). Empty when the file is missing, unreadable or blank: this build has
// no update address, and no placeholder stands in for one.
[[nodiscard]] std::string updateUrl(const std::filesystem::path &updateUrlFile);

// Where the manifest's detached signature lives: ".sig" added to the address's path, its
// query and fragment kept ("https://h/u.json?a=1" → "https://h/u.json.sig?a=1").
[[nodiscard]] std::string signatureUrl(std::string_view manifestUrl);

// `url` with its query parameter "t" set to `unixSeconds` (other parameters kept, all
// sorted by name and form-encoded), so no cache between here and the maker answers
// from an old copy. An address that does not parse comes back unchanged.
[[nodiscard]] std::string cacheBustedUrl(std::string_view url, std::int64_t unixSeconds);

} // namespace tovik::tray
