#include "launcher/launcher.hpp"

#include "launcher/extract.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

namespace tovik::launcher {

namespace {
#ifdef _WIN32
constexpr std::string_view kInstallerFileName = "Install-Tovik-AI-Sayvo.exe";
#else
constexpr std::string_view kInstallerFileName = "Install-Tovik-AI-Sayvo";
#endif

void run(std::span<const std::byte> bundle, const std::filesystem::path &temporaryParent) {
  auto created = platform::createUniqueDirectory(temporaryParent, kTemporaryRootPrefix, kTemporaryRootTries);
  if (!created.ok()) {
    return;
  }
  // Removed with everything below it on every way out.
  const platform::TemporaryDirectory root(std::move(created).value());

  if (!extractBundle(bundle, root.path()).ok()) {
    return;
  }
  auto installer = platform::startHiddenProcess({installerProgram(root.path()), {}, root.path()});
  if (installer.ok()) {
    // Its exit status does not matter: the installer shows its own errors.
    (void)installer->wait();
  }
}
} // namespace

std::filesystem::path installerProgram(const std::filesystem::path &temporaryRoot) {
  return temporaryRoot / "installer" / std::filesystem::path(kInstallerFileName);
}

void runLauncher(std::span<const std::byte> bundle, const std::filesystem::path &temporaryParent) noexcept {
  try {
    run(bundle, temporaryParent);
  } catch (...) { // NOLINT(bugprone-empty-catch): the launcher has nowhere to report to
  }
}

} // namespace tovik::launcher
