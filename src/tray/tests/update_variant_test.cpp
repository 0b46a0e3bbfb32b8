#include "common/paths.hpp"
#include "platform/environment.hpp"
#include "tray/updater.hpp"

namespace tovik::tray {

// The tray's test variant only (never linked into the product program, which a packaging
// test checks): the desktop tests' local HTTPS server is trusted through its certificate,
// and a manifest signed with a key made at test time verifies with that key's public half;
// the update timer may fire every few seconds, so a test sees the check of a tray that runs on.
void applyBuildVariant(UpdaterSettings &settings) {
  if (auto file = platform::environmentVariable("TOVIK_TEST_EXTRA_CA_FILE"); file && !file->empty()) {
    settings.extraTrustedCertificates = pathFromUtf8(*file);
  }
  if (auto key = platform::environmentVariable("TOVIK_TEST_UPDATE_PUBLIC_KEY"); key && !key->empty()) {
    settings.updatePublicKey = *key;
  }
  if (auto seconds = platform::environmentVariable("TOVIK_TEST_UPDATE_TIMER_SECONDS");
      seconds && !seconds->empty() && seconds->size() <= 5 &&
      seconds->find_first_not_of("0123456789") == std::string::npos && std::stoi(*seconds) > 0) {
    settings.checkTimerPeriod = std::chrono::seconds(std::stoi(*seconds));
  }
}

} // namespace tovik::tray
