#include "platform/environment.hpp"

#include <cstdlib>

namespace tovik::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const char *value = std::getenv(std::string(name).c_str()); // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

} // namespace tovik::platform
