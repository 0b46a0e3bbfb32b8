#include "installer/system_libraries.hpp"

#include <algorithm>
#include <array>
#include <sstream>

namespace tovik::installer {

namespace {

struct SystemLibrary {
  std::string_view soname;
  std::string_view debian; // Debian 12
  std::string_view ubuntu; // Ubuntu 24.04 (64-bit time packages)
  std::string_view fedora;
  std::string_view arch;
};

constexpr std::array<SystemLibrary, 7> kLibraries = {{
    {"libcurl.so.4", "libcurl4", "libcurl4t64", "libcurl", "curl"},
    {"libssl.so.3", "libssl3", "libssl3t64", "openssl-libs", "openssl"},
    {"libz.so.1", "zlib1g", "zlib1g", "zlib-ng-compat", "zlib"},
    {"libgomp.so.1", "libgomp1", "libgomp1", "libgomp", "gcc-libs"},
    {"libespeak-ng.so.1", "libespeak-ng1", "libespeak-ng1", "espeak-ng", "espeak-ng"},
    {"libgtk-3.so.0", "libgtk-3-0", "libgtk-3-0t64", "gtk3", "gtk3"},
    {"libayatana-appindicator3.so.1", "libayatana-appindicator3-1", "libayatana-appindicator3-1",
     "libayatana-appindicator-gtk3", "libayatana-appindicator"},
}};

// One os-release value: KEY=value, the value possibly in double or single quotes.
std::string osReleaseValue(std::string_view text, std::string_view key) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') {
      continue;
    }
    std::string value = line.substr(key.size() + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
      value.pop_back();
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

} // namespace

PackageFamily packageFamily(std::string_view osRelease) {
  // The system's own ID first, then the ones it names itself like, in its order.
  std::vector<std::string> ids{osReleaseValue(osRelease, "ID")};
  std::istringstream like(osReleaseValue(osRelease, "ID_LIKE"));
  for (std::string id; like >> id;) {
    ids.push_back(id);
  }
  for (const auto &id : ids) {
    if (id == "ubuntu") {
      return PackageFamily::ubuntu;
    }
    if (id == "debian") {
      return PackageFamily::debian;
    }
    if (id == "fedora" || id == "rhel") {
      return PackageFamily::fedora;
    }
    if (id == "arch") {
      return PackageFamily::arch;
    }
  }
  return PackageFamily::unknown;
}

const std::vector<std::string_view> &systemLibraryNames() {
  static const std::vector<std::string_view> kNames = [] {
    std::vector<std::string_view> list;
    for (const auto &library : kLibraries) {
      list.push_back(library.soname);
    }
    return list;
  }();
  return kNames;
}

std::string_view packageProviding(std::string_view soname, PackageFamily family) {
  const auto library = std::find_if(kLibraries.begin(), kLibraries.end(),
                                    [soname](const SystemLibrary &entry) { return entry.soname == soname; });
  if (library == kLibraries.end()) {
    return {};
  }
  switch (family) {
  case PackageFamily::debian:
    return library->debian;
  case PackageFamily::ubuntu:
    return library->ubuntu;
  case PackageFamily::fedora:
    return library->fedora;
  case PackageFamily::arch:
    return library->arch;
  case PackageFamily::unknown:
    break;
  }
  return {};
}

std::string missingLibrariesMessage(const MissingLibraries &missing) {
  std::string libraries;
  std::string packages;
  std::vector<std::string> named;
  for (std::size_t i = 0; i < missing.libraries.size(); ++i) {
    libraries += (i == 0 ? "" : ", ") + missing.libraries[i];
    if (i < missing.packages.size() && !missing.packages[i].empty() &&
        std::find(named.begin(), named.end(), missing.packages[i]) == named.end()) {
      named.push_back(missing.packages[i]);
      packages += " " + missing.packages[i];
    }
  }
  std::string command;
  switch (missing.family) {
  case PackageFamily::debian:
  case PackageFamily::ubuntu:
    command = "sudo apt install";
    break;
  case PackageFamily::fedora:
    command = "sudo dnf install";
    break;
  case PackageFamily::arch:
    command = "sudo pacman -S --needed";
    break;
  case PackageFamily::unknown:
    break;
  }
  const std::string opening = "Tovik AI Sayvo needs system libraries that are not installed: " + libraries + ".\n";
  if (command.empty() || packages.empty()) {
    return opening + "Install the packages of your distribution that provide these library files, then run this "
                     "installer again.";
  }
  return opening + "Install them and run this installer again:\n\n    " + command + packages;
}

} // namespace tovik::installer
