#include "platform/http_get.hpp"

namespace tovik::platform {

std::string HttpResponse::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (key == name) {
      return value;
    }
  }
  return {};
}

std::string resolveLocation(std::string_view base, std::string_view location) {
  const auto scheme = base.find("://");
  if (location.find("://") != std::string_view::npos || scheme == std::string_view::npos) {
    return std::string(location);
  }
  if (location.substr(0, 2) == "//") {
    return std::string(base.substr(0, scheme + 1)) + std::string(location);
  }
  const auto pathStart = base.find('/', scheme + 3);
  const std::string_view origin = pathStart == std::string_view::npos ? base : base.substr(0, pathStart);
  if (!location.empty() && location.front() == '/') {
    return std::string(origin) + std::string(location);
  }
  std::string_view path = pathStart == std::string_view::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

} // namespace tovik::platform
