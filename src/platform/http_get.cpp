#include "platform/http_get.hpp"

#include <algorithm>
#include <cctype>

namespace tovik::platform {

namespace {
using detail::kTimedOut;

bool isHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) {
      return false;
    }
  }
  return true;
}
} // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (key == name) {
      return value;
    }
  }
  return {};
}

namespace detail {

std::string rangeHeader(std::uint64_t from) {
  return "bytes=" + std::to_string(from) + "-";
}

bool rangeStartsAt(const HttpResponse &response, std::uint64_t from) {
  const std::string range = response.header("content-range");
  constexpr std::string_view kUnit = "bytes ";
  if (range.rfind(kUnit, 0) != 0) {
    return false;
  }
  const auto dash = range.find('-', kUnit.size());
  const std::string start = range.substr(kUnit.size(), dash == std::string::npos ? 0 : dash - kUnit.size());
  return !start.empty() && start.size() <= 19 &&
         std::all_of(start.begin(), start.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::stoull(start) == from;
}

} // namespace detail

std::string resolveLocation(std::string_view base, std::string_view location) {
  const auto schemeEnd = base.find("://");
  if (location.find("://") != std::string_view::npos || schemeEnd == std::string_view::npos) {
    return std::string(location);
  }
  if (location.substr(0, 2) == "//") {
    return std::string(base.substr(0, schemeEnd + 1)) + std::string(location);
  }
  const auto pathStart = base.find('/', schemeEnd + 3);
  const std::string_view origin = pathStart == std::string_view::npos ? base : base.substr(0, pathStart);
  if (!location.empty() && location.front() == '/') {
    return std::string(origin) + std::string(location);
  }
  std::string_view path = pathStart == std::string_view::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

std::string_view standardReasonPhrase(long status) {
  switch (status) {
  case 200:
    return "OK";
  case 204:
    return "No Content";
  case 206:
    return "Partial Content";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 303:
    return "See Other";
  case 304:
    return "Not Modified";
  case 307:
    return "Temporary Redirect";
  case 308:
    return "Permanent Redirect";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 410:
    return "Gone";
  case 429:
    return "Too Many Requests";
  case 500:
    return "Internal Server Error";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  default:
    return {};
  }
}

Result<HttpResponse> httpGet(const std::string &url, const std::filesystem::path &bodyFile,
                             const HttpGetOptions &options) {
  using Clock = std::chrono::steady_clock;
  const bool limited = options.totalTimeout.count() > 0;
  const auto deadline = Clock::now() + options.totalTimeout;
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (options.httpsOnly && !isHttps(address)) {
      return Error{hop == 0 ? "refused a non-https address: " + address
                            : "refused a redirect to a non-https address: " + address};
    }
    std::chrono::milliseconds remaining{0};
    if (limited) {
      remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (remaining.count() <= 0) {
        return Error{std::string(kTimedOut) + " after " + std::to_string(options.totalTimeout.count()) + " s"};
      }
    }
    auto response = detail::httpExchange(address, bodyFile, options, remaining);
    if (!response) {
      if (limited && response.error().message == kTimedOut) {
        return Error{std::string(kTimedOut) + " after " + std::to_string(options.totalTimeout.count()) + " s"};
      }
      return response;
    }
    if (response->reason.empty()) {
      response->reason = std::string(standardReasonPhrase(response->status));
    }
    const long status = response->status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!redirect || options.maxRedirects <= 0) {
      return response;
    }
    if (hop >= options.maxRedirects) {
      return Error{"too many redirects (more than " + std::to_string(options.maxRedirects) + ")"};
    }
    const std::string location = response->header("location");
    if (location.empty()) {
      return Error{"redirect without a location"};
    }
    address = resolveLocation(address, location);
  }
}

} // namespace tovik::platform
