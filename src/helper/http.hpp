#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTTP/1.0 as the helper speaks it: one request per connection, answered, then closed.
namespace tovik::helper {

struct HttpRequest {
  std::string method;
  // The request target exactly as sent (a query or trailing slash stays part of it).
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (names compare without regard to case).
  [[nodiscard]] const std::string *header(std::string_view name) const;
};

// The outcome of reading a request head: a request, an error answer the framework sends
// itself (status and message), or nothing at all (an empty request line: just close).
struct ParsedHead {
  std::optional<HttpRequest> request;
  int errorStatus = 0;
  std::string errorMessage;
};

// Header lines and request line longer than this are refused, as are more headers.
inline constexpr std::size_t kMaxLineLength = 65536;
inline constexpr std::size_t kMaxHeaders = 100;

// `head` holds the request line and header lines, each ending in LF or CR LF, without the
// blank line that ends them.
[[nodiscard]] ParsedHead parseRequestHead(std::string_view head);

[[nodiscard]] std::string_view reasonPhrase(int status);

// The status line, then Server ("AI-Sayvo/" and the version) and Date, ending in CR LF.
[[nodiscard]] std::string responseStart(int status, std::chrono::system_clock::time_point now);

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT". ref: RFC 9110 section 5.6.7
[[nodiscard]] std::string httpDate(std::chrono::system_clock::time_point time);

// The framework's own error page (HTML, with Connection: close and a Content-Length).
[[nodiscard]] std::string errorResponse(int status, std::string_view message,
                                        std::chrono::system_clock::time_point now);

} // namespace tovik::helper
