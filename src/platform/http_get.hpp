#pragma once

#include "common/error.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::platform {

struct HttpResponse {
  long status = 0;
  // The reason phrase of the status line ("Not Found"); a standard one when the server
  // sent none (HTTP/2 has none).
  std::string reason;
  // Header names lower-cased, values trimmed, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  // The bytes of the body file: for a 206 answer to a resumed request, the kept bytes
  // included.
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
  // Called with each piece of a 2xx body right after it is written, so the caller can
  // digest exactly the bytes that reach the file.
  std::function<void(std::span<const std::byte>)> onData;
  // Only https addresses are requested, redirect targets included; anything else is
  // refused before a connection is made.
  bool httpsOnly = false;
  // Redirects followed (a 3xx answer with a Location); 0 returns the 3xx answer itself.
  int maxRedirects = 0;
  // The whole exchange, redirects included, is abandoned after this long; 0: no limit.
  std::chrono::seconds totalTimeout{0};
  // A 2xx body longer than this is cut off and the request fails; 0: no limit.
  std::uint64_t maxBodyBytes = 0;
  // Certificate authorities (a PEM file) trusted beside the system's. Tests use it for a
  // server with a certificate made on the spot; verification itself is never turned off.
  // Windows trusts only its certificate store: a non-empty value is an error there.
  std::filesystem::path extraTrustedCertificates;
  // The bytes `bodyFile` already holds of an interrupted download: sent as
  // "Range: bytes=N-". A 206 answer starting at N is appended, a 200 answer replaces the
  // file, and any other answer leaves the file as it was. 0: a plain request.
  std::uint64_t resumeFrom = 0;
  // Set from another thread to stop the transfer: it ends with kCancelled as soon as the
  // transfer looks at it (each piece of the body, and on Linux also at least once a second
  // while no data comes). The body file keeps what was written; the caller removes it.
  const std::atomic<bool> *cancel = nullptr;
};

// One GET of an http or https address (certificates verified, proxies from the system
// or environment). Without `maxRedirects` a 3xx answer is returned as it is, its body
// discarded. A 2xx body is written to `bodyFile`, which is created or truncated (see
// `resumeFrom` for a resumed one).
[[nodiscard]] Result<HttpResponse> httpGet(const std::string &url, const std::filesystem::path &bodyFile,
                                           const HttpGetOptions &options = {});

// The absolute address a Location header points at from `base`: absolute addresses
// as they are, "//host/..." with the base's scheme, "/path" on the base's origin,
// anything else relative to the base's folder.
[[nodiscard]] std::string resolveLocation(std::string_view base, std::string_view location);

// The error of a transfer stopped through `cancel`.
inline constexpr std::string_view kCancelled = "download cancelled";

// How the error of a body over `maxBodyBytes` begins.
inline constexpr std::string_view kResponseTooLarge = "response is larger than ";

// The standard reason phrase of a status code ("Not Found"), or empty.
[[nodiscard]] std::string_view standardReasonPhrase(long status);

namespace detail {
// The "Range" header of a resumed request.
[[nodiscard]] std::string rangeHeader(std::uint64_t from);
// Whether a 206 answer's Content-Range ("bytes N-M/T") starts at `from`.
[[nodiscard]] bool rangeStartsAt(const HttpResponse &response, std::uint64_t from);
// What an exchange that ran out of its `timeout` returns.
inline constexpr std::string_view kTimedOut = "request timed out";
// One request, no redirect followed, within `timeout` (0: none): the platform's part.
[[nodiscard]] Result<HttpResponse> httpExchange(const std::string &url, const std::filesystem::path &bodyFile,
                                                const HttpGetOptions &options, std::chrono::milliseconds timeout);
} // namespace detail

} // namespace tovik::platform
