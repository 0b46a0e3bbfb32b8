#include "platform/temp_dir.hpp"

#include "platform/known_folders.hpp"
#include "platform/private_directory.hpp"
#include "platform/random.hpp"

#include <string>
#include <system_error>

namespace tovik::platform {

Result<std::filesystem::path> createUniqueDirectory(const std::filesystem::path &parent, std::string_view prefix,
                                                    int maxTries) {
  for (int attempt = 0; attempt < maxTries; ++attempt) {
    std::string name(prefix);
    name += std::to_string(randomUint32());
    std::filesystem::path candidate = parent / std::filesystem::path(name);
    auto created = createPrivateDirectory(candidate);
    if (!created) {
      return created.error().wrap("create temporary directory");
    }
    if (created.value()) {
      return candidate;
    }
  }
  return Error{"create temporary directory: no free name after " + std::to_string(maxTries) + " tries"};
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
