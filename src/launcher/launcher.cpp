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

int run(std::span<const std::byte> bundle, const std::filesystem::path &temporaryParent,
        const std::vector<std::string> &arguments) {
  auto created = platform::createUniqueDirectory(temporaryParent, kTemporaryRootPrefix, kTemporaryRootTries);
  if (!created.ok()) {
    return 1;
  }
  // Removed with everything below it on every way out.
  const platform::TemporaryDirectory root(std::move(created).value());

  if (!extractBundle(bundle, root.path()).ok()) {
    return 1;
  }
  // Started from a terminal, the installer writes its progress there and Ctrl+C reaches it.
  auto installer =
      platform::startProgram({installerProgram(root.path()), arguments, root.path(), /*shareTerminal=*/true});
  if (!installer.ok()) {
    return 1;
  }
  return installer->wait();
}
} // namespace

std::filesystem::path installerProgram(const std::filesystem::path &temporaryRoot) {
  return temporaryRoot / "installer" / std::filesystem::path(kInstallerFileName);
}

int runLauncher(std::span<const std::byte> bundle, const std::filesystem::path &temporaryParent,
                const std::vector<std::string> &arguments) noexcept {
  try {
    return run(bundle, temporaryParent, arguments);
  } catch (...) { // NOLINT(bugprone-empty-catch): the launcher has nowhere to report to
  }
  return 1;
}

} // namespace tovik::launcher
