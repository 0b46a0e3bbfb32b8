#include "installer/controller_manifest.hpp"

namespace tovik::installer {

Status writeControllerManifest(const InstallPaths & /*paths*/) {
  return {};
}

} // namespace tovik::installer
