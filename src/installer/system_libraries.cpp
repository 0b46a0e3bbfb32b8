#include "installer/system_libraries.hpp"

#include <algorithm>

namespace tovik::installer {

std::string missingLibrariesMessage(const MissingLibraries &missing) {
  std::string libraries;
  std::string packages;
  std::vector<std::string> named;
  for (std::size_t i = 0; i < missing.libraries.size(); ++i) {
    libraries += (i == 0 ? "" : ", ") + missing.libraries[i];
    if (i < missing.packages.size() && std::find(named.begin(), named.end(), missing.packages[i]) == named.end()) {
      named.push_back(missing.packages[i]);
      packages += " " + missing.packages[i];
    }
  }
  return "Tovik AI Sayvo needs system libraries that are not installed: " + libraries +
         ".\nInstall them and run this installer again:\n\n    sudo apt install" + packages;
}

} // namespace tovik::installer
