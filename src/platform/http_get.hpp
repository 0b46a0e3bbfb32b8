#pragma once

#include "common/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::platform {

struct HttpResponse {
  long status = 0;
  // Header names lower-cased, values trimmed, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t bodyBytes = 0;

  // The first header of that (lower-case) name, or empty.
  [[nodiscard]] std::string header(std::string_view name) const;
};

struct HttpGetOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::seconds connectTimeout{30};
  // The transfer is abandoned when it moves less than 1 byte per second for this long.
  std::chrono::seconds stallTimeout{60};
  // Called as a 2xx body arrives, with the headers and the bytes written so far, so a long
  // download can show that it moves.
  std::function<void(const HttpResponse &)> onProgress;
};

// One GET of an http or https address (certificates verified, proxies from the system
// or environment), with no redirect followed: a 3xx answer is returned as it is, its
// body discarded. A 2xx body is written to `bodyFile`, which is created or truncated.
[[nodiscard]] Result<HttpResponse> httpGet(const std::string &url, const std::filesystem::path &bodyFile,
                                           const HttpGetOptions &options = {});

// The absolute address a Location header points at from `base`: absolute addresses
// as they are, "//host/..." with the base's scheme, "/path" on the base's origin,
// anything else relative to the base's folder.
[[nodiscard]] std::string resolveLocation(std::string_view base, std::string_view location);

} // namespace tovik::platform
