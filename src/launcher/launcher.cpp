#include "launcher/launcher.hpp"

#include "launcher/extract.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

#include <chrono>
#include <thread>

namespace tovik::launcher {

namespace {
#ifdef _WIN32
constexpr std::string_view kInstallerFileName = "Install-Tovik-AI-Sayvo.exe";
#else
constexpr std::string_view kInstallerFileName = "Install-Tovik-AI-Sayvo";
#endif

// Windows refuses to delete a program file or a working directory for a moment after
// the process that used it has ended, so a failed removal is tried again for a few
// seconds before it is given up.
constexpr int kRemoveAttempts = 50;
constexpr auto kRemovePause = std::chrono::milliseconds(100);

// Owns the temporary root: removed with everything below it on every way out.
class TemporaryRoot {
public:
  explicit TemporaryRoot(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryRoot(const TemporaryRoot &) = delete;
  TemporaryRoot &operator=(const TemporaryRoot &) = delete;
  ~TemporaryRoot() {
    for (int attempt = 1; !platform::removeTree(path_).ok() && attempt < kRemoveAttempts; ++attempt) {
      std::this_thread::sleep_for(kRemovePause);
    }
  }

  [[nodiscard]] const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

void run(std::span<const std::byte> bundle, const std::filesystem::path &temporaryParent) {
  auto created = platform::createUniqueDirectory(temporaryParent, kTemporaryRootPrefix, kTemporaryRootTries);
  if (!created.ok()) {
    return;
  }
  const TemporaryRoot root(std::move(created).value());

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
