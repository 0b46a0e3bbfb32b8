#include "installer/system_libraries.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>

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
  return release &&
         (release.value().find("\nID=ubuntu") != std::string::npos || release.value().rfind("ID=ubuntu", 0) == 0 ||
          release.value().find("ID_LIKE=ubuntu") != std::string::npos);
}

// The folders the dynamic loader searches: LD_LIBRARY_PATH, those ld.so.conf names
// (one level of its include folder, as Debian and Ubuntu use it) and the defaults.
// Looked up as files, not loaded: loading would run the libraries' own start-up code.
std::vector<std::filesystem::path> libraryFolders() {
  std::vector<std::filesystem::path> folders;
  const auto addLines = [&folders](const std::string &text, char separator) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line, separator)) {
      line.erase(0, line.find_first_not_of(" \t"));
      line.erase(line.find_last_not_of(" \t\r") + 1);
      if (!line.empty() && line.front() == '/') {
        folders.emplace_back(line);
      }
    }
  };
  addLines(platform::environmentVariable("LD_LIBRARY_PATH").value_or(""), ':');
  if (auto conf = platform::readFilePrefix("/etc/ld.so.conf", 64 * 1024)) {
    addLines(conf.value(), '\n');
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/etc/ld.so.conf.d", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".conf") {
      if (auto conf = platform::readFilePrefix(it->path(), 64 * 1024)) {
        addLines(conf.value(), '\n');
      }
    }
  }
  for (const char *folder :
       {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"}) {
    folders.emplace_back(folder);
  }
  return folders;
}

} // namespace

MissingLibraries findMissingLibraries() {
  MissingLibraries missing;
  const bool ubuntu = isUbuntu();
  const auto folders = libraryFolders();
  for (const SystemLibrary &library : kLibraries) {
    const bool found = std::any_of(folders.begin(), folders.end(), [&library](const std::filesystem::path &folder) {
      std::error_code ec;
      return std::filesystem::exists(folder / library.soname, ec);
    });
    if (found) {
      continue;
    }
    missing.libraries.emplace_back(library.soname);
    missing.packages.emplace_back(ubuntu ? library.ubuntuPackage : library.debianPackage);
  }
  return missing;
}

} // namespace tovik::installer
