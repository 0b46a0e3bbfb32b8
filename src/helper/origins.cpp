#include "helper/origins.hpp"

#include "common/text.hpp"

#include <string>

namespace tovik::helper {

bool isAllowedOrigin(std::string_view origin) {
  for (auto supported : kSupportedOrigins) {
    if (origin == supported) {
      return true;
    }
  }
  return origin == kExtensionOrigin;
}

bool isTrustedOrigin(const std::string *origin) {
  return origin == nullptr || origin->empty() || isAllowedOrigin(*origin);
}

bool isPermittedHost(const std::string *host, unsigned short port) {
  if (host == nullptr) {
    return false;
  }
  const std::string value = asciiLower(trimAsciiWhitespace(*host));
  std::string suffix(1, ':');
  suffix.append(std::to_string(port));
  const std::string_view text(value);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (text.size() == name.size() + suffix.size() && text.substr(0, name.size()) == name &&
        text.substr(name.size()) == suffix) {
      return true;
    }
  }
  return false;
}

} // namespace tovik::helper
