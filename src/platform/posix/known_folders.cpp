#include "platform/known_folders.hpp"

#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tovik::platform {

namespace {
// XDG: a variable that is unset, empty or relative is ignored.
// ref: https://specifications.freedesktop.org/basedir-spec/latest/
std::optional<std::filesystem::path> absoluteFromEnvironment(std::string_view name) {
  auto value = environmentVariable(name);
  if (!value || value->empty() || value->front() != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(*value);
}

Result<std::filesystem::path> home() {
  if (auto fromEnv = absoluteFromEnvironment("HOME")) {
    return *fromEnv;
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return Error{"home directory unknown"};
}

Result<std::filesystem::path> xdgOrHome(std::string_view variable, const char *fallback) {
  if (auto fromEnv = absoluteFromEnvironment(variable)) {
    return *fromEnv;
  }
  auto base = home();
  if (!base.ok()) {
    return base.error();
  }
  return base.value() / fallback;
}
} // namespace

Result<std::filesystem::path> temporaryDirectory() {
  if (auto fromEnv = absoluteFromEnvironment("TMPDIR")) {
    return *fromEnv;
  }
  return std::filesystem::path("/tmp");
}

Result<std::filesystem::path> localAppDataDirectory() {
  return xdgOrHome("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> userProfileDirectory() {
  return home();
}

Result<std::filesystem::path> roamingAppDataDirectory() {
  return xdgOrHome("XDG_CONFIG_HOME", ".config");
}

} // namespace tovik::platform
