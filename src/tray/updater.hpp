#pragma once

#include "common/error.hpp"
#include "platform/message_box.hpp"
#include "tray/controller_log.hpp"
#include "tray/download_window.hpp"
#include "tray/tray_paths.hpp"
#include "tray/update_manifest.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tovik::tray {

// "Windows" or "Linux": names the archive's member of the manifest, the User-Agent's
// platform and the errors about that member.
[[nodiscard]] std::string_view updatePlatformName();
// The launcher inside an update archive: "Install Tovik AI Sayvo.exe" on Windows.
[[nodiscard]] std::string_view updateInstallerName();
// This platform's archive in the manifest.
[[nodiscard]] const UpdatePackage &platformPackage(const UpdateManifest &manifest);

struct UpdaterSettings {
  std::string userAgent;
  // Where the archive and the extraction folder are made.
  std::filesystem::path temporaryFolder;
  std::chrono::milliseconds autoCheckDelay{4000};
  std::chrono::seconds autoCheckInterval{86400};
  // While the tray runs, the tray's timer looks this often whether the daily check is due
  // (a machine that only sleeps never starts the tray again); an attempt that failed is
  // repeated no sooner than autoCheckRetry later.
  std::chrono::seconds checkTimerPeriod{600};
  std::chrono::seconds autoCheckRetry{3600};
  std::chrono::seconds manifestTimeout{10};
  std::uint64_t manifestMaxBytes = 1024 * 1024;
  std::chrono::seconds downloadTimeout{180};
  // Far above any package (the launcher carries everything in about 50 MB): only a
  // runaway or hostile answer reaches it.
  std::uint64_t archiveMaxBytes = 512ULL * 1024 * 1024;
  // Extra certificate authorities for the requests: only the tray's test variant sets them
  // (for the tests' local HTTPS server); the product program has no way to.
  std::filesystem::path extraTrustedCertificates;
  // The public half of the maker's update signing key: base64 of its DER form (ECDSA P-256).
  // Empty when the build was configured without one: then this build has no updates.
  std::string updatePublicKey;
};

// "Tovik-AI-Sayvo/<version> <platform>", the user's temporary folder, the fixed limits and
// the update key the build was configured with, then applyBuildVariant.
[[nodiscard]] UpdaterSettings defaultUpdaterSettings();

// The one difference between the product program and the tray's test variant, chosen when a
// program is linked: update_variant_product.cpp leaves the settings as built; the test
// variant (tests/update_variant_test.cpp) lets the tests' environment name a certificate
// authority and an update key made at test time. Exactly one of the two is linked.
void applyBuildVariant(UpdaterSettings &settings);

// The box of "Check for Updates..." in a build without an update address or key.
inline constexpr std::string_view kUpdatesNotSetUp = "Updates are not set up for this build.";

// Whether the daily check is due at `now`: never while a failed attempt of this run
// (`lastFailure`) is younger than `retry`; else when no check ever completed (`lastCheck`, the stamp's
// time), when the last one is `interval` old, or when its time lies more than `interval`
// ahead (written under a wrong clock, it would otherwise hold the checks off for as long).
[[nodiscard]] bool automaticCheckDue(std::optional<std::chrono::system_clock::time_point> lastCheck,
                                     std::optional<std::chrono::system_clock::time_point> lastFailure,
                                     std::chrono::system_clock::time_point now, std::chrono::seconds interval,
                                     std::chrono::seconds retry);

// The download window's line: "Downloading Tovik AI Sayvo 3.4.0: 1.2 of 4.5 MB (27 %)",
// "...: 12 of 40 KB (30 %)" below a megabyte, "...: 1.2 MB" while the size is unknown.
// A megabyte is 1024 × 1024 bytes; the percentage is rounded down, so 100 % means complete.
[[nodiscard]] std::string downloadProgressText(std::string_view product, std::uint64_t received,
                                               std::optional<std::uint64_t> total);

// What a cancelled download returns.
inline constexpr std::string_view kDownloadCancelled = "the update download was cancelled";

// The daily check for a newer build and the verified download of its installer. The
// network work runs on threads of its own; every box is shown on the UI thread.
class Updater {
public:
  struct Hooks {
    // Runs the task on the UI thread; may drop it when no UI is left.
    std::function<void(std::function<void()>)> runOnUiThread;
    // A message box (text, style) → the button that closed it.
    std::function<platform::MessageAnswer(const std::string &, platform::MessageBoxStyle)> messageBox;
    // Opens the download's window (openDownloadWindow); none: the download shows nothing.
    std::function<std::unique_ptr<DownloadWindow>(const std::string &, std::function<void()>)> downloadWindow;
  };

  Updater(TrayPaths paths, ControllerLog &log, UpdaterSettings settings, Hooks hooks);
  Updater(const Updater &) = delete;
  Updater &operator=(const Updater &) = delete;
  ~Updater();

  // The tray is quitting or uninstalling: a pending automatic check is dropped, nothing found
  // any more is offered and a running download is cancelled. A request already running ends
  // on its own; the destructor joins it.
  void stop();

  // Both an update address (update-url.txt) and an update key: without either, nothing is
  // requested and the user is told that updates are not set up.
  [[nodiscard]] bool updatesSetUp() const;

  // GETs the cache-busted manifest address and its detached signature (the same address
  // with ".sig" on its path), verifies the signature over the manifest's exact bytes with
  // the build's key, and only then decodes the answer.
  [[nodiscard]] Result<UpdateManifest> fetchManifest();
  // Downloads this platform's archive, verifies its SHA-256, takes the installer out of
  // it and starts it. The archive is deleted on every path, the extraction folder on
  // every failure (after a start the installer runs from it; the next start sweeps it).
  // `progress` hears the bytes received and the size when the server said it (worker
  // thread). Once cancelDownload is called it returns kDownloadCancelled and starts nothing.
  Status downloadUpdate(const UpdateManifest &manifest,
                        const std::function<void(std::uint64_t, std::optional<std::uint64_t>)> &progress = {});
  // The download window's Cancel (UI thread): the download stops, its window closes.
  void cancelDownload();

  [[nodiscard]] bool shouldAutoCheck(std::chrono::system_clock::time_point now) const;
  void markAutoCheck() const;

  // "Check for Updates..." (true) and the answer to an automatic discovery (false). UI
  // thread; the request and the download run on a worker thread. While one runs, another
  // check is ignored.
  void checkUpdates(bool userInitiated);
  // Once the tray is ready: sweeps what earlier updates left in the temporary folder
  // and, when a check is due, checks after the delay and reports a newer build to the UI.
  void maybeAutoUpdate();
  // The tray's timer (UI thread, every checkTimerPeriod): when the daily check is due and no
  // other check, question or download is under way, checks at once, as at start.
  void checkWhenDue();
  [[nodiscard]] std::chrono::seconds checkTimerPeriod() const { return settings_.checkTimerPeriod; }

  // Waits until no check, download or automatic task is running (tests).
  void waitIdle();

private:
  Status fetchAndVerifySignature(const std::string &url, std::string_view manifest);
  void afterFetch(const Result<UpdateManifest> &manifest, bool userInitiated);
  void afterDownload(const Status &downloaded);
  void finishInteractive();
  void startAutomatic(bool atStart);
  void automaticTask(bool atStart);
  void showProgress();
  [[nodiscard]] std::string currentProgressText() const;
  void sweepLeftovers() const;
  void toUi(std::function<void()> task);

  TrayPaths paths_;
  ControllerLog &log_;
  UpdaterSettings settings_;
  Hooks hooks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool interactiveBusy_ = false;
  bool automaticBusy_ = false;
  std::optional<std::chrono::system_clock::time_point> lastFailure_;
  // The running download: its window and label (UI thread), its cancel flag and progress.
  std::unique_ptr<DownloadWindow> downloadWindow_;
  std::string downloadProduct_;
  std::atomic<bool> cancel_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> total_{0}; // 0: unknown
  std::atomic<bool> progressPosted_{false};
  std::thread fetchThread_;
  std::thread downloadThread_;
  std::thread automaticThread_;
};

} // namespace tovik::tray
