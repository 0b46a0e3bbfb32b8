#include "installer/system_libraries.hpp"

namespace tovik::installer {

MissingLibraries findMissingLibraries() {
  return {};
}

} // namespace tovik::installer
