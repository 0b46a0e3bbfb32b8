#include "installer/install_flow.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "installation/chrome.hpp"
#include "installation/helper_health.hpp"
#include "installation/link_check.hpp"
#include "installation/path_rules.hpp"
#include "installation/registration.hpp"
#include "installation/running_copy.hpp"
#include "installer/controller_manifest.hpp"
#include "installer/desktop_session.hpp"
#include "installer/desktop_texts.hpp"
#include "installer/extension_folder.hpp"
#include "installer/payload_swap.hpp"
#include "installer/system_libraries.hpp"
#include "installer/update_choice.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <span>
#include <thread>

namespace tovik::installer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using installation::InstallPaths;

namespace {

const std::string kProduct(kProductName);
const std::string kVersion(kVersionText);
// What the final box says the background download still has to fetch: model.bin of
// faster-whisper base or base.en, 145 MB (ref: the hub's file listing of
// Systran/faster-whisper-base).
constexpr std::string_view kSpeechModelSize = "about 145 MB";

// A failure that ends the run: its message is what the error box shows.
struct Failure {
  std::string message;
};

struct Outcome {
  bool failed = false;
  std::string message;
};

class Run {
public:
  Run(const InstallPaths &paths, InstallerUi &ui, InstallLog &log, const InstallOptions &options, bool updateMode)
      : paths_(paths), ui_(ui), log_(log), options_(options), update_(updateMode) {}

  Outcome stages() {
    std::string message;
    try {
      checkPackage();
      installation::stopRunningCopy(paths_, logLine(), options_.scratchFile);
      stopped_ = update_;
      installFiles();
      prepareModel();
      registerProduct();
      startProduct();
      return finish();
    } catch (const Failure &failure) {
      message = failure.message;
    } catch (const std::exception &error) {
      message = error.what();
    }
    return {true, message + runningAgainNote()};
  }

private:
  void status(int percent, const std::string &text) {
    ui_.status(std::clamp(percent, 0, 100), text);
    log_.line(text);
  }

  [[noreturn]] void fail(const std::string &message) { throw Failure{message}; }

  std::string seeLog() const { return "See " + pathToUtf8(log_.file()); }

  void checkPackage() {
    status(3, "Checking the installer package...");
    for (const fs::path &required :
         {pathFromUtf8(installation::executableName("ai_sayvo_server")), fs::path("sayvo-extension") / "manifest.json",
          pathFromUtf8(installation::executableName(kProductName)),
          pathFromUtf8(installation::executableName("speech_worker")), fs::path("silero_vad_v5.bin"),
          fs::path("setup-url.txt"), fs::path("update-url.txt")}) {
      if (!fs::exists(paths_.payload / required)) {
        log_.line("Missing from the package: " + pathToUtf8(required));
        fail("Installer package is incomplete.");
      }
    }
    if (const auto missing = findMissingLibraries(); !missing.libraries.empty()) {
      fail(missingLibrariesMessage(missing));
    }
    chrome_ = installation::findChrome();
    if (!chrome_) {
      fail(kChromeRequired);
    }
    log_.line("Chrome: " + pathToUtf8(*chrome_));
  }

  void installFiles() {
    status(12, "Installing " + kProduct + " files...");
    // An earlier version spoke English without asking; a first install starts with "auto".
    const std::string initial = fs::exists(paths_.installed().helper()) ? "en" : "auto";
    std::error_code ec;
    fs::create_directories(paths_.installDir, ec);
    if (ec) {
      fail("Could not create " + pathToUtf8(paths_.installDir) + ": " + ec.message());
    }
    if (!fs::exists(paths_.installed().languageSelection())) {
      std::ofstream out(paths_.installed().languageSelection(), std::ios::binary);
      out << initial << '\n';
      if (!out) {
        fail("Could not write " + pathToUtf8(paths_.installed().languageSelection()));
      }
    }
    PayloadSwap swap(paths_.payload, paths_.installDir, {"runtime", "runtime-bundles"});
    Status done = swap.stage();
    if (done) {
      done = swap.swap();
    }
    if (!done) {
      log_.line("Copy failed: " + done.error().message);
      if (update_) {
        // The running copy was stopped for the update: bring it back as it was.
        stopped_ = false;
        const bool restarted = installation::startTrayAndWait(paths_, logLine(), 12).has_value();
        log_.line(restarted ? "The previous version was started again." : "The previous version did not start again.");
        fail("The update could not be installed: " + done.error().message + "\n\n" +
             (restarted ? "The previous version is unchanged and running again."
                        : "The previous version is unchanged; start it from the applications menu.") +
             " " + seeLog());
      }
      fail("The files could not be installed: " + done.error().message);
    }
    swapped_ = true;
    if (auto written = writeControllerManifest(paths_); !written) {
      fail("Could not write the controller manifest: " + written.error().message);
    }
  }

  void prepareModel() {
    status(68, "Checking local speech recognition model...");
    const auto language = platform::readFilePrefix(paths_.installed().languageSelection(), 256);
    const std::string model = installation::modelForLanguage(language ? language.value() : "");
    const fs::path folder = paths_.installed().modelRoot() / pathFromUtf8("models--Systran--faster-whisper-" + model);
    if (auto ready = readyModel(folder)) {
      log_.line("Existing local speech model found at " + pathToUtf8(*ready) + "; skipping model preparation.");
      return;
    }
    const std::string preparing = "Preparing local speech recognition (first install can take a few minutes)...";
    status(72, preparing);
    std::error_code ec;
    const auto offset = fs::exists(log_.file()) ? fs::file_size(log_.file(), ec) : 0;
    auto helper = platform::startHiddenProcess(
        {paths_.installed().helper(), {"--prepare-model", model}, paths_.installDir}, log_.file());
    if (!helper) {
      log_.line("Could not start the helper: " + helper.error().message);
      deferModel(helper.error().message);
      return;
    }
    // Its lines go straight into the log; the newest progress line becomes the window's text.
    std::uintmax_t read = offset;
    std::string pending;
    std::string lastFailure;
    const auto follow = [&] {
      auto text = platform::readFilePrefix(log_.file(), 64 * 1024 * 1024);
      if (!text || text.value().size() <= read) {
        return;
      }
      pending += text.value().substr(read);
      read = text.value().size();
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string line = pending.substr(0, end);
        if (auto shown = installation::downloadStatus(line)) {
          ui_.status(72, preparing + "\n" + *shown);
        } else if (line.find("cannot prepare Whisper model") != std::string::npos) {
          lastFailure = line.substr(line.find("cannot prepare"));
        }
      }
    };
    std::optional<int> exit;
    while (!(exit = helper->waitFor(250ms))) {
      follow();
    }
    follow();
    if (*exit != 0 || !readyModel(folder)) {
      deferModel(lastFailure.empty() ? "the model is not ready" : lastFailure);
    }
  }

  // Read-aloud needs no model: the install goes on, and the helper keeps downloading the
  // model in the background (resuming what this step fetched).
  void deferModel(const std::string &reason) {
    modelDeferred_ = true;
    log_.line("The local speech model could not be prepared now (" + reason +
              "); the helper downloads it in the background.");
  }

  [[nodiscard]] std::string modelNote() const {
    return modelDeferred_ ? "\n\nDictation will be ready once the speech model (" + std::string(kSpeechModelSize) +
                                ") has downloaded. Read-aloud works now."
                          : "";
  }

  static std::optional<fs::path> readyModel(const fs::path &folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sizeError;
      if (it->path().filename() == "model.bin" && fs::file_size(it->path(), sizeError) > 10'000'000 && !sizeError) {
        return it->path();
      }
    }
    return std::nullopt;
  }

  void registerProduct() {
    status(84, "Installing the Tovik application...");
    if (auto made = installation::createMenuEntry(paths_); !made) {
      fail(made.error().message);
    }
    status(88, "Enabling Tovik at login...");
    if (auto made = installation::enableStartAtLogin(paths_); !made) {
      fail(made.error().message);
    }
    if (auto made = installation::createUninstallEntry(paths_); !made) {
      fail(made.error().message);
    }
    installation::removeOldDesktopShortcut(paths_);
  }

  void startProduct() {
    status(92, "Starting " + kProduct + "...");
    if (!desktopSessionPresent()) {
      started_ = false;
      log_.line("No desktop session: the tray program starts at the next desktop sign-in.");
      refreshExtension();
      return;
    }
    const auto tray = installation::startTrayAndWait(paths_, logLine(), 12);
    if (!tray) {
      fail(kTrayNotReady);
    }
    stopped_ = false;
    log_.line(std::string(kTrayReadyLog) + " (PID " + std::to_string(*tray) + ").");
    bool healthy = false;
    for (int attempt = 0; attempt < 35 && !healthy; ++attempt) {
      std::this_thread::sleep_for(750ms);
      healthy = installation::helperAnswers(kHelperPort, 1s, options_.scratchFile);
    }
    if (!healthy) {
      fail(kProduct + " installed, but the local helper did not become ready. " + seeLog());
    }
    refreshExtension();
  }

  void refreshExtension() {
    status(96, update_ ? "Updating Chrome extension files..." : "Preparing Chrome extension setup...");
    if (auto copied = refreshExtensionFolder(paths_.extensionFolder, paths_.installDir / "sayvo-extension"); !copied) {
      fail(copied.error().message);
    }
  }

  Outcome finish() {
    if (update_) {
      status(98, "Finishing update...");
      log_.line("Update mode: Chrome setup launch skipped; existing unpacked extension registration is preserved.");
      status(100, "Update complete");
      std::this_thread::sleep_for(350ms);
      return {false, kProduct + " was successfully updated to v" + kVersion + ".\n\n" + kRestartChrome + modelNote() +
                         notStartedNote()};
    }
    status(98, "Opening Chrome to finish setup...");
    const auto content = platform::readFilePrefix(paths_.installed().setupUrlFile(), 4096);
    auto page = installation::setupPage(content ? content.value() : "");
    if (!page) {
      log_.line("setup-url.txt holds neither an https: address nor chrome://extensions/; using the extensions page.");
      page = "chrome://extensions/";
    }
    const bool extensionsPage = installation::isExtensionsPage(*page);
    if (options_.silent) {
      log_.line("Silent install: Chrome setup skipped.");
    } else if (!started_) {
      log_.line("No desktop session: Chrome setup skipped.");
    } else if (extensionsPage) {
      openExtensionsPage();
    } else if (auto opened = installation::openInChrome(*chrome_, *page); !opened) {
      log_.line("Could not open Chrome: " + opened.error().message);
    }
    status(100, "Installation complete");
    std::this_thread::sleep_for(350ms);
    if (!extensionsPage) {
      return {false, kProduct +
                         " is installed and running.\n\nChrome has been opened to finish extension setup. "
                         "Click Add to Chrome on the extension page." +
                         modelNote() + notStartedNote()};
    }
    return {false, "Finish Chrome setup:\n\n1. Turn on Developer mode (top right).\n2. Click Load unpacked (top "
                   "left).\n3. Select Tovik AI Sayvo Extension.\n\nFolder:\n" +
                       pathToUtf8(paths_.extensionFolder) +
                       "\n\nSelect the folder itself, not a file inside it, then click Select Folder." + modelNote() +
                       notStartedNote()};
  }

  // An update stopped the running copy: whatever failed after that, the product is started
  // again (the new files once they are in place, else the old ones) and the box says so.
  std::string runningAgainNote() {
    if (!stopped_) {
      return "";
    }
    stopped_ = false;
    if (!desktopSessionPresent()) {
      return "\n\n" + kProduct + " starts again at your next desktop sign-in.";
    }
    const bool restarted = installation::startTrayAndWait(paths_, logLine(), 12).has_value();
    const std::string which = swapped_ ? kProduct + " v" + kVersion : "The previous version of " + kProduct;
    log_.line(which + (restarted ? " was started again." : " did not start again."));
    return "\n\n" + which +
           (restarted ? " is running again." : " could not be started again; start it from the applications menu.");
  }

  [[nodiscard]] std::string notStartedNote() const {
    return started_ ? ""
                    : "\n\nThere is no desktop session here, so " + kProduct +
                          " was not started now; it starts at your next desktop sign-in.";
  }

  // Chrome may ignore a chrome:// page given on its command line: the tray program
  // brings Chrome forward and navigates its address bar instead.
  void openExtensionsPage() {
    auto helper = platform::startProgram({paths_.installed().controller(), {"--open-extensions"}, paths_.installDir});
    if (!helper) {
      log_.line("Chrome Extensions navigation helper failed: " + helper.error().message);
      return;
    }
    if (!helper->waitFor(8000ms)) {
      log_.line("Chrome Extensions navigation helper timed out; continuing setup.");
      // The controller alone: the Chrome it started is the user's browser now, and ending
      // the controller's whole tree would close it.
      (void)helper->terminate();
    }
  }

  [[nodiscard]] installation::LogLine logLine() const {
    return [&log = log_](std::string_view text) { log.line(text); };
  }

  // The running copy was stopped for an update and nothing has started it again yet.
  bool stopped_ = false;
  // The new files are in place.
  bool swapped_ = false;
  const InstallPaths &paths_;
  InstallerUi &ui_;
  InstallLog &log_;
  const InstallOptions &options_;
  bool update_;
  std::optional<fs::path> chrome_;
  bool started_ = true;
  bool modelDeferred_ = false;
};

// An earlier install counts only when it was completed: its program, its marker file and
// its desktop registration. A copy left by a failed run is installed over as a first install.
bool completeEarlierInstall(const InstallPaths &paths) {
  if (!fs::exists(paths.installed().controller()) || !fs::exists(paths.installed().updateUrlFile())) {
    return false;
  }
  const auto entries = installation::registrationEntries(paths);
  return !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const fs::path &entry) {
    std::error_code ec;
    return fs::exists(entry, ec);
  });
}

// The installed copy's version, from its README.txt (see versionFromReadme).
std::optional<std::string> installedVersion(const InstallPaths &paths) {
  const auto text = platform::readFilePrefix(paths.installDir / "README.txt", 4096);
  return text ? versionFromReadme(text.value()) : std::nullopt;
}

} // namespace

platform::SingleInstanceKey installerLockKey(const InstallPaths &paths) {
  // One installer at a time per install folder: two would interleave their moves of the same
  // files. Keyed by the folder, so that an installer into another folder (a test's) neither
  // waits on the user's nor makes the user's wait. Stable across builds: an older installer
  // and a newer one must meet on the same name.
  std::string folder = pathToUtf8(fs::absolute(paths.installDir).lexically_normal());
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
  }
  if (installation::pathsIgnoreCase()) {
    std::transform(folder.begin(), folder.end(), folder.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  platform::Sha256 digest;
  digest.update(std::as_bytes(std::span(folder)));
  const auto sum = digest.finish();
  const std::string id = platform::toLowerHex(std::span(sum).first(8));
  fs::path lockFolder = paths.installDir.parent_path();
  if (auto runtime = platform::environmentVariable("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    lockFolder = pathFromUtf8(*runtime);
  }
  return {"Local\\Tovik-AI-Sayvo-Installer-" + id, lockFolder / ("tovik-ai-sayvo-installer-" + id + ".lock")};
}

int runInstaller(const InstallPaths &paths, InstallerUi &ui, const InstallOptions &options) {
  // Taken before anything is written, the log included: it belongs to the installer that runs.
  auto lock = platform::acquireSingleInstance(installerLockKey(paths));
  if (!lock || !lock.value().acquired()) {
    const std::string why = lock ? std::string(kInstallerAlreadyRunning)
                                 : "The installer could not check for another installer: " + lock.error().message;
    ui.showMessage(kProduct + " - Installation failed", why, true);
    return 1;
  }
  InstallLog log(paths.installed().installLog());
  const bool update = completeEarlierInstall(paths);
  log.start();
  if (options.silent) {
    log.line("Silent install");
  }
  if (options.startedByUpdater) {
    log.line("Started by the updater.");
  }
  if (!update) {
    // The updater's start was asked for in the tray already.
    if (!options.startedByUpdater && !ui.ask(installPrompt(kVersion))) {
      return 0;
    }
  } else {
    const auto installed = installedVersion(paths);
    const PackageAge age = packageAge(installed, kVersion);
    log.line(versionsLogLine(installed, kVersion, age));
    const UpdateStart start = options.startedByUpdater ? UpdateStart::byUpdater
                              : options.silent         ? UpdateStart::silent
                                                       : UpdateStart::byHand;
    switch (updateStep(start, age)) {
    case UpdateStep::refuse:
      // Before anything is stopped: the installed product goes on running as it was.
      log.line(refusedUpdateLog(installed.value_or(""), kVersion));
      ui.showMessage(kProduct + " - Update refused", refusedUpdateText(installed.value_or(""), kVersion), true);
      return 1;
    case UpdateStep::ask:
      if (!ui.ask(updatePrompt(installed, kVersion, age))) {
        log.line("The update was declined; nothing was changed.");
        return 0;
      }
      break;
    case UpdateStep::proceed:
      break;
    }
  }
  ui.openProgress(update ? kProduct + " Update" : kProduct + " Installer",
                  update ? "Preparing " + kProduct + " update..." : "Preparing " + kProduct + "...");
  Run run(paths, ui, log, options, update);
  Outcome outcome;
  ui.runWhileShowing([&] { outcome = run.stages(); });
  ui.closeProgress();
  if (outcome.failed) {
    log.line("ERROR: " + outcome.message);
    ui.showMessage(kProduct + " - Installation failed",
                   outcome.message + "\n\nInstaller log:\n" + pathToUtf8(log.file()), true);
    return 1;
  }
  ui.showMessage(kProduct, outcome.message, false);
  return 0;
}

} // namespace tovik::installer
