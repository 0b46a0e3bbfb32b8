#include "tray/update_download.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"
#include "launcher/zip_reader.hpp"
#include "platform/files.hpp"
#include "platform/mapped_file.hpp"
#include "platform/new_file.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"
#include "platform/temp_dir.hpp"

#include <vector>

namespace tovik::tray {

namespace fs = std::filesystem;

namespace {

using Progress = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// The installer's program is executable by everyone, as the package's own copy is.
constexpr unsigned kProgramMode = 0755;
constexpr std::size_t kCopyBlock = 64 * 1024;

bool isDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The archive into `archive`, checked against the manifest's SHA-256 (`expected`, lower case).
Status downloadArchive(const UpdatePackage &package, const std::string &expected, const UpdaterSettings &settings,
                       const std::atomic<bool> &cancel, const Progress &progress, const fs::path &archive) {
  platform::Sha256 digest;
  platform::HttpGetOptions options;
  options.headers = {{"User-Agent", settings.userAgent}};
  options.httpsOnly = true;
  options.maxRedirects = kUpdateMaxRedirects;
  options.totalTimeout = settings.downloadTimeout;
  options.maxBodyBytes = settings.archiveMaxBytes;
  options.extraTrustedCertificates = settings.extraTrustedCertificates;
  options.onData = [&digest](std::span<const std::byte> bytes) { digest.update(bytes); };
  options.cancel = &cancel;
  if (progress) {
    options.onProgress = [&progress](const platform::HttpResponse &partial) {
      std::optional<std::uint64_t> total;
      const std::string length = partial.header("content-length");
      if (isDecimal(length) && length.size() <= 18) {
        total = std::stoull(length);
      }
      progress(partial.bodyBytes, total);
    };
  }
  auto response = platform::httpGet(package.url, archive, options);
  if (!response) {
    if (response.error().message == platform::kCancelled) {
      return Error{std::string(kDownloadCancelled)};
    }
    if (response.error().message.starts_with(platform::kResponseTooLarge)) {
      return Error{"update archive is larger than " + std::to_string(settings.archiveMaxBytes) +
                   " bytes; the download was stopped"};
    }
    return response.error();
  }
  if (response->status != 200) {
    return Error{"update download failed: " + httpStatusText(response.value())};
  }
  const std::string got = platform::toLowerHex(digest.finish());
  if (got != expected) {
    return Error{"downloaded update failed integrity verification (got " + got + ")"};
  }
  return {};
}

// The archive's installer (by its file name, in any folder of the archive) written to `program`.
Status extractInstaller(const fs::path &archive, const fs::path &program) {
  auto file = platform::MappedFile::open(archive);
  if (!file) {
    return file.error();
  }
  auto whole = file->map(0, static_cast<std::size_t>(file->size()));
  if (!whole) {
    return whole.error();
  }
  auto zip = launcher::ZipArchive::open(std::as_bytes(whole->bytes()));
  if (!zip) {
    return zip.error().wrap("update archive is not a readable zip archive");
  }
  const std::string wanted = asciiLower(updateInstallerName());
  const launcher::ZipEntry *installer = nullptr;
  for (const auto &entry : zip->entries()) {
    const std::string_view name = entry.name;
    const auto slash = name.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (!entry.isDirectory() && asciiLower(last) == wanted) {
      installer = &entry;
      break;
    }
  }
  if (installer == nullptr) {
    return Error{"update archive did not contain the Tovik installer"};
  }
  auto reader = zip->openEntry(*installer);
  if (!reader) {
    return reader.error();
  }
  auto out = platform::OutputFile::create(program, kProgramMode);
  if (!out) {
    return out.error().wrap("could not create " + pathToUtf8(program));
  }
  std::vector<std::byte> buffer(kCopyBlock);
  for (;;) {
    auto piece = reader->read(buffer);
    if (!piece) {
      return piece.error().wrap("could not extract the installer");
    }
    if (piece.value() == 0) {
      break;
    }
    if (Status written = out->write(std::span<const std::byte>(buffer.data(), piece.value())); !written) {
      return written.error().wrap("could not write " + pathToUtf8(program));
    }
  }
  if (Status closed = out->close(); !closed) {
    return closed.error().wrap("could not write " + pathToUtf8(program));
  }
  return {};
}

} // namespace

std::string httpStatusText(const platform::HttpResponse &response) {
  std::string text = std::to_string(response.status);
  if (!response.reason.empty()) {
    text += " " + response.reason;
  }
  return text;
}

bool isLowerHex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Status downloadAndStartInstaller(const UpdatePackage &package, const UpdaterSettings &settings,
                                 const std::atomic<bool> &cancel, ControllerLog &log, const Progress &progress) {
  const std::string platformName(updatePlatformName());
  if (package.url.empty()) {
    return Error{platformName + " update URL is missing"};
  }
  const std::string expected = asciiLower(trimAsciiWhitespace(package.sha256));
  if (expected.size() != 64) {
    return Error{platformName + " update SHA-256 is invalid"};
  }

  auto archive = platform::writeUniqueFile(settings.temporaryFolder, kArchivePrefix, ".zip", {});
  if (!archive) {
    return archive.error().wrap("could not create a temporary file in " + pathToUtf8(settings.temporaryFolder));
  }
  const platform::RemoveOnExit removeArchive(archive.value());
  if (Status downloaded = downloadArchive(package, expected, settings, cancel, progress, archive.value());
      !downloaded) {
    return downloaded;
  }

  auto folder = platform::createUniqueDirectory(settings.temporaryFolder, kExtractPrefix, 10000);
  if (!folder) {
    return folder.error();
  }
  platform::TemporaryDirectory extraction(folder.value());
  const fs::path program = extraction.path() / pathFromUtf8(std::string(updateInstallerName()));
  if (Status extracted = extractInstaller(archive.value(), program); !extracted) {
    return extracted;
  }

  if (cancel) {
    return Error{std::string(kDownloadCancelled)};
  }
  log.line("Verified update; launching installer " + pathToUtf8(program));
  // The user said Yes in the tray: the installer asks no second time, and it refuses a
  // package older than the installed copy.
  auto started = platform::startProgram({program, {"--started-by-updater"}, extraction.path()});
  if (!started) {
    return started.error();
  }
  // The installer runs from the folder now; the next tray start removes it.
  (void)extraction.release();
  return {};
}

} // namespace tovik::tray
