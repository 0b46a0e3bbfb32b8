#include "installer/controller_manifest.hpp"

namespace tovik::installer {

Status writeControllerManifest(const installation::InstallPaths & /*paths*/) {
  return {};
}

} // namespace tovik::installer
