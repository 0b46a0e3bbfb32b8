#include "tray/updater.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
#include "platform/http_get.hpp"
#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"
#include "platform/private_directory.hpp"
#include "platform/temp_dir.hpp"
#include "tray/message_box.hpp"
#include "tray/update_address.hpp"
#include "tray/update_download.hpp"
#include "tray/update_keys.hpp"
#include "tray/update_signature.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>

namespace tovik::tray {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestPrefix = "tovik-update-manifest-";
constexpr std::string_view kSignaturePrefix = "tovik-update-signature-";
constexpr std::size_t kLogExcerptBytes = 500;
// A base64 DER ECDSA P-256 signature is under 100 characters; room for line ends and a
// future second signature, nothing near a body worth reading.
constexpr std::uint64_t kSignatureMaxBytes = 4096;

// The body as the log shows it: trimmed, cut to its first 500 bytes, quoted.
std::string bodyExcerpt(std::string_view body) {
  return quotedLiteral(trimAsciiWhitespace(body).substr(0, kLogExcerptBytes));
}

// Local time as RFC 3339 with seconds and the numeric offset ("Z" for UTC).
std::string rfc3339Now() {
  const std::time_t now = std::time(nullptr);
  const auto [local, utc] = localAndUniversalTime(now);
  // The offset is the difference between the two readings of the same instant.
  auto civilSeconds = [](const std::tm &t) {
    const int y = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int m = t.tm_mon + 1;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  };
  const long long offset = civilSeconds(local) - civilSeconds(utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(text);
  if (offset == 0) {
    return out + "Z";
  }
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out + text;
}

} // namespace

bool automaticCheckDue(std::optional<std::chrono::system_clock::time_point> lastCheck,
                       std::optional<std::chrono::system_clock::time_point> lastFailure,
                       std::chrono::system_clock::time_point now, std::chrono::seconds interval,
                       std::chrono::seconds retry) {
  if (lastFailure && now >= *lastFailure && now - *lastFailure < retry) {
    return false;
  }
  if (!lastCheck) {
    return true;
  }
  return now - *lastCheck >= interval || *lastCheck - now > interval;
}

std::string downloadProgressText(std::string_view product, std::uint64_t received, std::optional<std::uint64_t> total) {
  constexpr std::uint64_t kKilobyte = 1024;
  constexpr std::uint64_t kMegabyte = kKilobyte * kKilobyte;
  const bool megabytes = std::max(received, total.value_or(0)) >= kMegabyte;
  auto amount = [megabytes](std::uint64_t bytes) {
    char text[32];
    if (megabytes) {
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / static_cast<double>(kMegabyte));
    } else {
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>((bytes + kKilobyte / 2) / kKilobyte));
    }
    return std::string(text);
  };
  const std::string unit = megabytes ? " MB" : " KB";
  std::string text = "Downloading " + std::string(product) + ": " + amount(received);
  if (!total || *total == 0) {
    return text + unit;
  }
  // Sizes stay far below 2^64 / 100 (the archive is capped at a few hundred megabytes).
  const std::uint64_t percent = received >= *total ? 100 : received * 100 / *total;
  return text + " of " + amount(*total) + unit + " (" + std::to_string(percent) + " %)";
}

const UpdatePackage &platformPackage(const UpdateManifest &manifest) {
  return updatePlatformName() == "Windows" ? manifest.windows : manifest.linux;
}

UpdaterSettings defaultUpdaterSettings() {
  UpdaterSettings settings;
  settings.userAgent = "Tovik-AI-Sayvo/" + std::string(kVersionText) + " " + std::string(updatePlatformName());
  if (auto temporary = platform::temporaryDirectory()) {
    settings.temporaryFolder = temporary.value();
  }
  settings.updatePublicKey = std::string(kBuildUpdatePublicKey);
  applyBuildVariant(settings);
  return settings;
}

Updater::Updater(TrayPaths paths, ControllerLog &log, UpdaterSettings settings, Hooks hooks)
    : paths_(std::move(paths)), log_(log), settings_(std::move(settings)), hooks_(std::move(hooks)) {}

void Updater::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cancel_ = true;
  changed_.notify_all();
}

Updater::~Updater() {
  stop();
  for (std::thread *worker : {&automaticThread_, &fetchThread_, &downloadThread_}) {
    if (worker->joinable() && worker->get_id() != std::this_thread::get_id()) {
      worker->join();
    }
  }
}

bool Updater::updatesSetUp() const {
  return !updateUrl(paths_.updateUrlFile()).empty() && !settings_.updatePublicKey.empty();
}

Result<UpdateManifest> Updater::fetchManifest() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string address = updateUrl(paths_.updateUrlFile());
  if (address.empty() || settings_.updatePublicKey.empty()) {
    return Error{"updates are not set up for this build"};
  }
  const std::string url = cacheBustedUrl(address, unixSeconds);
  log_.line("Update check requesting " + url);

  auto bodyFile = platform::writeUniqueFile(settings_.temporaryFolder, kManifestPrefix, ".json", {});
  if (!bodyFile) {
    return bodyFile.error().wrap("could not create a temporary file in " + pathToUtf8(settings_.temporaryFolder));
  }
  const platform::RemoveOnExit removeBody(bodyFile.value());
  platform::HttpGetOptions options;
  options.headers = {{"User-Agent", settings_.userAgent}, {"Accept", "application/json"}};
  options.httpsOnly = true;
  options.maxRedirects = kUpdateMaxRedirects;
  options.totalTimeout = settings_.manifestTimeout;
  options.maxBodyBytes = settings_.manifestMaxBytes;
  options.extraTrustedCertificates = settings_.extraTrustedCertificates;
  auto response = platform::httpGet(url, bodyFile.value(), options);
  if (!response) {
    if (response.error().message.starts_with(platform::kResponseTooLarge)) {
      return response.error().wrap("could not read update manifest");
    }
    return response.error();
  }
  if (response->status != 200) {
    return Error{"update server returned " + httpStatusText(response.value())};
  }
  auto body = platform::readFilePrefix(bodyFile.value(), settings_.manifestMaxBytes);
  if (!body) {
    return body.error().wrap("could not read update manifest");
  }
  if (Status signedByMaker = fetchAndVerifySignature(cacheBustedUrl(signatureUrl(address), unixSeconds), body.value());
      !signedByMaker) {
    log_.line("Update manifest refused: " + signedByMaker.error().message);
    return signedByMaker.error();
  }
  std::string_view text = body.value();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  auto manifest = decodeUpdateManifest(text);
  if (!manifest) {
    log_.line("Invalid update manifest body: " + bodyExcerpt(text));
    return manifest.error().wrap("invalid update manifest");
  }
  const UpdateManifest &m = manifest.value();
  if (m.schema != 0 && m.schema != 1) {
    return Error{"unsupported update manifest schema: " + std::to_string(m.schema)};
  }
  if (m.build < 0) {
    return Error{"invalid update build number"};
  }
  if (m.build == 0 && trimAsciiWhitespace(m.version).empty()) {
    log_.line("Update manifest missing version/build fields: " + bodyExcerpt(text));
    return Error{"update manifest is missing version/build fields"};
  }
  log_.line("Update manifest received: schema=" + std::to_string(m.schema) + " enabled=" +
            (m.enabled ? "true" : "false") + " version=" + m.version + " build=" + std::to_string(m.build));
  return manifest;
}

Status Updater::fetchAndVerifySignature(const std::string &url, std::string_view manifest) {
  auto signatureFile = platform::writeUniqueFile(settings_.temporaryFolder, kSignaturePrefix, ".sig", {});
  if (!signatureFile) {
    return signatureFile.error().wrap("could not create a temporary file in " + pathToUtf8(settings_.temporaryFolder));
  }
  const platform::RemoveOnExit removeSignature(signatureFile.value());
  platform::HttpGetOptions options;
  options.headers = {{"User-Agent", settings_.userAgent}};
  options.httpsOnly = true;
  options.maxRedirects = kUpdateMaxRedirects;
  options.totalTimeout = settings_.manifestTimeout;
  options.maxBodyBytes = kSignatureMaxBytes;
  options.extraTrustedCertificates = settings_.extraTrustedCertificates;
  auto response = platform::httpGet(url, signatureFile.value(), options);
  if (!response) {
    return response.error().wrap("could not fetch the update manifest's signature");
  }
  if (response->status != 200) {
    return Error{std::string(kSignatureRefused) + ": the server has no signature for it (" +
                 httpStatusText(response.value()) + ")"};
  }
  auto text = platform::readFilePrefix(signatureFile.value(), kSignatureMaxBytes);
  if (!text) {
    return Error{std::string(kSignatureRefused) + ": " + text.error().message};
  }
  return verifyManifestSignature(settings_.updatePublicKey, manifest, text.value());
}

Status Updater::downloadUpdate(const UpdateManifest &manifest,
                               const std::function<void(std::uint64_t, std::optional<std::uint64_t>)> &progress) {
  return downloadAndStartInstaller(platformPackage(manifest), settings_, cancel_, log_, progress);
}

bool Updater::shouldAutoCheck(std::chrono::system_clock::time_point now) const {
  std::error_code error;
  const auto written = fs::last_write_time(paths_.updateStamp(), error);
  std::optional<std::chrono::system_clock::time_point> lastCheck;
  if (!error) {
    lastCheck =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
  }
  return automaticCheckDue(lastCheck, std::nullopt, now, settings_.autoCheckInterval, settings_.autoCheckRetry);
}

void Updater::markAutoCheck() const {
  std::ofstream stamp(paths_.updateStamp(), std::ios::binary | std::ios::trunc);
  stamp << rfc3339Now();
}

void Updater::toUi(std::function<void()> task) {
  if (hooks_.runOnUiThread) {
    hooks_.runOnUiThread(std::move(task));
  }
}

void Updater::checkUpdates(bool userInitiated) {
  if (!updatesSetUp()) {
    log_.line("Update check skipped: updates are not set up for this build");
    if (userInitiated) {
      hooks_.messageBox(std::string(kUpdatesNotSetUp), kBoxInformation);
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (interactiveBusy_ || stopping_) {
      log_.line("Update check ignored: another check or download is still running");
      return;
    }
    interactiveBusy_ = true;
  }
  log_.line("Manual/foreground update check started");
  for (std::thread *worker : {&fetchThread_, &downloadThread_}) {
    if (worker->joinable()) {
      worker->join();
    }
  }
  fetchThread_ = std::thread([this, userInitiated] {
    Result<UpdateManifest> manifest = Error{"update check did not run"};
    try {
      manifest = fetchManifest();
    } catch (const std::exception &failure) {
      manifest = Error{std::string("unexpected failure: ") + failure.what()};
    }
    toUi([this, manifest, userInitiated] { afterFetch(manifest, userInitiated); });
  });
}

void Updater::afterFetch(const Result<UpdateManifest> &manifest, bool userInitiated) {
  if (!manifest) {
    log_.line("Update check failed: " + manifest.error().message);
    if (manifest.error().message.starts_with(kSignatureRefused)) {
      hooks_.messageBox("The update offer was refused: it is not signed with this build's update key, so nothing "
                        "was downloaded.\r\n\r\n" +
                            manifest.error().message,
                        kBoxError);
    } else {
      hooks_.messageBox("Update check failed:\r\n\r\n" + manifest.error().message, kBoxError);
    }
    finishInteractive();
    return;
  }
  if (!offersUpdate(manifest.value())) {
    if (userInitiated) {
      hooks_.messageBox("Tovik AI Sayvo is up to date.", kBoxInformation);
    }
    finishInteractive();
    return;
  }
  const std::string question = "Tovik AI Sayvo " + updateLabel(manifest.value()) + " is available; you have " +
                               std::string(kVersionText) + ".\r\n\r\nDownload and install it now?";
  if (hooks_.messageBox(question, kBoxYesNoInformation) != platform::MessageAnswer::yes) {
    log_.line("Update declined by user");
    finishInteractive();
    return;
  }
  if (downloadThread_.joinable()) {
    downloadThread_.join();
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      interactiveBusy_ = false;
      changed_.notify_all();
      return;
    }
    cancel_ = false;
  }
  received_ = 0;
  total_ = 0;
  progressPosted_ = false;
  downloadProduct_ = "Tovik AI Sayvo " + updateLabel(manifest.value());
  if (hooks_.downloadWindow) {
    downloadWindow_ = hooks_.downloadWindow(currentProgressText(), [this] { cancelDownload(); });
  }
  downloadThread_ = std::thread([this, chosen = manifest.value()] {
    Status downloaded;
    try {
      downloaded = downloadUpdate(chosen, [this](std::uint64_t received, std::optional<std::uint64_t> total) {
        received_ = received;
        total_ = total.value_or(0);
        // One update waits on the UI at a time; it shows the newest figures when it runs.
        if (!progressPosted_.exchange(true)) {
          toUi([this] { showProgress(); });
        }
      });
    } catch (const std::exception &failure) {
      downloaded = Error{std::string("unexpected failure: ") + failure.what()};
    }
    toUi([this, downloaded] { afterDownload(downloaded); });
  });
}

std::string Updater::currentProgressText() const {
  const std::uint64_t total = total_;
  return downloadProgressText(downloadProduct_, received_,
                              total == 0 ? std::nullopt : std::optional<std::uint64_t>(total));
}

void Updater::showProgress() {
  progressPosted_ = false;
  if (downloadWindow_) {
    const std::uint64_t total = total_;
    const double fraction =
        total == 0 ? -1.0 : std::min(1.0, static_cast<double>(received_.load()) / static_cast<double>(total));
    downloadWindow_->show(currentProgressText(), fraction);
  }
}

void Updater::cancelDownload() {
  if (cancel_.exchange(true)) {
    return;
  }
  log_.line("Update download cancelled by the user");
  // The window hid itself; it is destroyed once its own handler has returned.
  toUi([this] { downloadWindow_.reset(); });
}

void Updater::afterDownload(const Status &downloaded) {
  downloadWindow_.reset();
  if (!downloaded) {
    if (downloaded.error().message == kDownloadCancelled) {
      log_.line("Update download stopped; the partial download was removed and nothing was started");
    } else {
      log_.line("Update download failed: " + downloaded.error().message);
      hooks_.messageBox("Update download failed:\r\n\r\n" + downloaded.error().message, kBoxError);
    }
  }
  finishInteractive();
}

void Updater::finishInteractive() {
  {
    std::lock_guard lock(mutex_);
    interactiveBusy_ = false;
  }
  changed_.notify_all();
}

void Updater::maybeAutoUpdate() {
  startAutomatic(true);
}

void Updater::checkWhenDue() {
  if (!updatesSetUp()) {
    return;
  }
  const auto now = std::chrono::system_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (automaticBusy_ || interactiveBusy_ || stopping_ ||
        !automaticCheckDue(std::nullopt, lastFailure_, now, settings_.autoCheckInterval, settings_.autoCheckRetry)) {
      return;
    }
  }
  if (!shouldAutoCheck(now)) {
    return;
  }
  log_.line("Automatic update check while running: the last check is a day old");
  startAutomatic(false);
}

void Updater::startAutomatic(bool atStart) {
  {
    std::lock_guard lock(mutex_);
    if (automaticBusy_ || stopping_) {
      return;
    }
    automaticBusy_ = true;
  }
  if (automaticThread_.joinable()) {
    automaticThread_.join();
  }
  automaticThread_ = std::thread([this, atStart] {
    try {
      automaticTask(atStart);
    } catch (const std::exception &failure) {
      log_.line(std::string("Automatic update task recovered from an unexpected failure: ") + failure.what());
    }
    {
      std::lock_guard lock(mutex_);
      automaticBusy_ = false;
    }
    changed_.notify_all();
  });
}

void Updater::automaticTask(bool atStart) {
  if (atStart) {
    // Only at start: later an installer started by this tray may still run from its folder.
    sweepLeftovers();
  }
  if (!updatesSetUp()) {
    log_.line("Automatic update check skipped: updates are not set up for this build");
    return;
  }
  if (!shouldAutoCheck(std::chrono::system_clock::now())) {
    return;
  }
  if (atStart) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, settings_.autoCheckDelay, [this] { return stopping_; })) {
      return;
    }
  }
  auto manifest = fetchManifest();
  if (!manifest) {
    log_.line("Automatic update check failed: " + manifest.error().message);
    std::lock_guard lock(mutex_);
    lastFailure_ = std::chrono::system_clock::now();
    return;
  }
  markAutoCheck();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
  }
  if (offersUpdate(manifest.value())) {
    log_.line("Automatic update discovery found build " + std::to_string(manifest->build) + "; posting to UI thread");
    toUi([this] { checkUpdates(false); });
  }
}

void Updater::sweepLeftovers() const {
  // Only names this updater makes: a prefix, random digits (decimal or lower-case
  // hexadecimal) and a suffix.
  struct Kind {
    std::string_view prefix;
    std::string_view suffix;
  };
  constexpr std::array<Kind, 4> kKinds = {Kind{kExtractPrefix, ""}, Kind{kManifestPrefix, ".json"},
                                          Kind{kSignaturePrefix, ".sig"}, Kind{kArchivePrefix, ".zip"}};
  std::error_code error;
  for (fs::directory_iterator it(settings_.temporaryFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = pathToUtf8(it->path().filename());
    bool ours = false;
    for (const Kind &kind : kKinds) {
      if (name.size() > kind.prefix.size() + kind.suffix.size() && name.starts_with(kind.prefix) &&
          name.ends_with(kind.suffix)) {
        ours = isLowerHex(
            std::string_view(name).substr(kind.prefix.size(), name.size() - kind.prefix.size() - kind.suffix.size()));
        break;
      }
    }
    std::error_code kind;
    // In a shared /tmp a name of ours may have been made by another user: never touched.
    if (ours && !it->is_symlink(kind) && platform::isOwnedByCurrentUser(it->path())) {
      // A folder whose installer still runs (Windows) stays until a later start.
      (void)platform::removeTree(it->path());
    }
  }
}

void Updater::waitIdle() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !interactiveBusy_ && !automaticBusy_; });
  }
  for (std::thread *worker : {&automaticThread_, &fetchThread_, &downloadThread_}) {
    if (worker->joinable() && worker->get_id() != std::this_thread::get_id()) {
      worker->join();
    }
  }
}

} // namespace tovik::tray
