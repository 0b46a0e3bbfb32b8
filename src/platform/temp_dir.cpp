#include "platform/temp_dir.hpp"

#include "platform/known_folders.hpp"
#include "platform/random.hpp"

#include <string>
#include <system_error>

namespace tovik::platform {

Result<std::filesystem::path> createUniqueDirectory(const std::filesystem::path &parent, std::string_view prefix,
                                                    int maxTries) {
  std::error_code lastError = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < maxTries; ++attempt) {
    std::string name(prefix);
    name += std::to_string(randomUint32());
    std::filesystem::path candidate = parent / std::filesystem::path(name);
    std::error_code ec;
    // create_directory reports false without an error when the name is taken.
    if (std::filesystem::create_directory(candidate, ec)) {
      return candidate;
    }
    if (ec) {
      lastError = ec;
      if (ec != std::errc::file_exists) {
        break;
      }
    }
  }
  return Error{"create temporary directory: " + lastError.message()};
}

Result<TemporaryDirectory> makeTemporaryDirectory(std::string_view prefix) {
  auto parent = temporaryDirectory();
  if (!parent.ok()) {
    return parent.error();
  }
  auto created = createUniqueDirectory(parent.value(), prefix, 10000);
  if (!created.ok()) {
    return created.error();
  }
  return TemporaryDirectory(std::move(created).value());
}

} // namespace tovik::platform
