#include "installer/system_libraries.hpp"

#include "platform/files.hpp"

#include <dlfcn.h>

namespace tovik::installer {

namespace {

struct SystemLibrary {
  const char *soname;
  const char *debianPackage; // Debian 12
  const char *ubuntuPackage; // Ubuntu 24.04 (64-bit time packages)
};

// What the helper, the speech worker and the tray load beyond the C and C++ runtimes.
constexpr SystemLibrary kLibraries[] = {
    {"libcurl.so.4", "libcurl4", "libcurl4t64"},
    {"libssl.so.3", "libssl3", "libssl3t64"},
    {"libz.so.1", "zlib1g", "zlib1g"},
    {"libgomp.so.1", "libgomp1", "libgomp1"},
    {"libespeak-ng.so.1", "libespeak-ng1", "libespeak-ng1"},
    {"libgtk-3.so.0", "libgtk-3-0", "libgtk-3-0t64"},
    {"libayatana-appindicator3.so.1", "libayatana-appindicator3-1", "libayatana-appindicator3-1"},
};

bool isUbuntu() {
  auto release = platform::readFilePrefix("/etc/os-release", 4096);
  return release && (release.value().find("\nID=ubuntu") != std::string::npos ||
                     release.value().rfind("ID=ubuntu", 0) == 0 ||
                     release.value().find("ID_LIKE=ubuntu") != std::string::npos);
}

} // namespace

MissingLibraries findMissingLibraries() {
  MissingLibraries missing;
  const bool ubuntu = isUbuntu();
  for (const SystemLibrary &library : kLibraries) {
    void *handle = ::dlopen(library.soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr) {
      ::dlclose(handle);
      continue;
    }
    missing.libraries.emplace_back(library.soname);
    missing.packages.emplace_back(ubuntu ? library.ubuntuPackage : library.debianPackage);
  }
  return missing;
}

} // namespace tovik::installer
