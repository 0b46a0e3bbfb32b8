#include "tray/updater.hpp"

namespace tovik::tray {

// The product program: what the build was configured with, and nothing the environment can
// change (no extra certificate authority, no other update key).
void applyBuildVariant(UpdaterSettings &) {}

} // namespace tovik::tray
