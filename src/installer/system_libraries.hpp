#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik::installer {

// The families of Linux distributions whose package names the installer knows; each is
// recognised from /etc/os-release (ID, then ID_LIKE). Ubuntu is Debian's with its own names.
enum class PackageFamily { debian, ubuntu, fedora, arch, unknown };

[[nodiscard]] PackageFamily packageFamily(std::string_view osRelease);

// The system libraries the helper, the speech worker and the tray load beyond the C and C++
// runtimes (the payload carries those whose names differ between distributions, oneDNN).
[[nodiscard]] const std::vector<std::string_view> &systemLibraryNames();

// The package that provides the library file on the family; empty for an unknown family.
[[nodiscard]] std::string_view packageProviding(std::string_view soname, PackageFamily family);

// Linux: the libraries not found, and the packages that provide them on this distribution
// (none where the family is unknown). Windows programs are linked statically: nothing is missing.
struct MissingLibraries {
  std::vector<std::string> libraries;
  std::vector<std::string> packages;
  PackageFamily family = PackageFamily::unknown;
};

[[nodiscard]] MissingLibraries findMissingLibraries();

// The message that stops the run: the library files, and the command of the distribution's
// package manager that installs them (or, on an unknown system, the files to look for).
[[nodiscard]] std::string missingLibrariesMessage(const MissingLibraries &missing);

} // namespace tovik::installer
