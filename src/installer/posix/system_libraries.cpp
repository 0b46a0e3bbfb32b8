#include "installer/system_libraries.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace tovik::installer {

namespace {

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
  auto release = platform::readFilePrefix("/etc/os-release", 16 * 1024);
  if (!release) {
    // The older place of the same file.
    release = platform::readFilePrefix("/usr/lib/os-release", 16 * 1024);
  }
  missing.family = release ? packageFamily(release.value()) : PackageFamily::unknown;
  const auto folders = libraryFolders();
  for (const std::string_view soname : systemLibraryNames()) {
    const bool found = std::any_of(folders.begin(), folders.end(), [soname](const std::filesystem::path &folder) {
      std::error_code ec;
      return std::filesystem::exists(folder / soname, ec);
    });
    if (found) {
      continue;
    }
    missing.libraries.emplace_back(soname);
    missing.packages.emplace_back(packageProviding(soname, missing.family));
  }
  return missing;
}

} // namespace tovik::installer
