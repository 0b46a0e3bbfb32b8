#include "common/paths.hpp"
#include "platform/environment.hpp"
#include "tray/updater.hpp"

namespace tovik::tray {

// The tray's test variant only (never linked into the product program, which a packaging
// test checks): the desktop tests' local HTTPS server is trusted through its certificate,
// and a manifest signed with a key made at test time verifies with that key's public half.
void applyBuildVariant(UpdaterSettings &settings) {
  if (auto file = platform::environmentVariable("TOVIK_TEST_EXTRA_CA_FILE"); file && !file->empty()) {
    settings.extraTrustedCertificates = pathFromUtf8(*file);
  }
  if (auto key = platform::environmentVariable("TOVIK_TEST_UPDATE_PUBLIC_KEY"); key && !key->empty()) {
    settings.updatePublicKey = *key;
  }
}

} // namespace tovik::tray
