#pragma once

#include "common/error.hpp"
#include "platform/http_get.hpp"
#include "tray/controller_log.hpp"
#include "tray/updater.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::tray {

// What the updater makes in the temporary folder: a prefix, random digits, a suffix.
inline constexpr std::string_view kArchivePrefix = "tovik-update-";
inline constexpr std::string_view kExtractPrefix = "tovik-update-extract-";
// Redirects each update request follows.
inline constexpr int kUpdateMaxRedirects = 10;

// "404 Not Found", or the number alone when the server gave no reason.
[[nodiscard]] std::string httpStatusText(const platform::HttpResponse &response);

// Whether `text` is digits of base 16 (lower case; decimal digits are among them).
[[nodiscard]] bool isLowerHex(std::string_view text);

// Downloads `package`'s archive into the temporary folder, verifies its SHA-256, takes the
// installer out of it into a folder of its own and starts it with --started-by-updater. The
// archive is deleted on every path, the extraction folder on every failure (after a start the
// installer runs from it; the next start sweeps it). `progress` hears the bytes received and
// the size when the server said it. Once `cancel` is set it returns kDownloadCancelled and
// starts nothing.
Status downloadAndStartInstaller(const UpdatePackage &package, const UpdaterSettings &settings,
                                 const std::atomic<bool> &cancel, ControllerLog &log,
                                 const std::function<void(std::uint64_t, std::optional<std::uint64_t>)> &progress);

} // namespace tovik::tray
