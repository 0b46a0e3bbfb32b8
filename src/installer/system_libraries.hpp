#pragma once

#include <string>
#include <vector>

namespace tovik::installer {

// Linux: the payload carries the libraries whose names differ between distributions
// (oneDNN); the rest come from the system. A missing one is named with the package that
// provides it on this distribution. Windows programs are linked statically: nothing is missing.
struct MissingLibraries {
  std::vector<std::string> libraries;
  std::vector<std::string> packages;
};

[[nodiscard]] MissingLibraries findMissingLibraries();

// The message that stops the run, naming the packages to install.
[[nodiscard]] std::string missingLibrariesMessage(const MissingLibraries &missing);

} // namespace tovik::installer
