#include "launcher/extract.hpp"

#include "common/paths.hpp"
#include "launcher/bundle_path.hpp"
#include "launcher/zip_reader.hpp"
#include "platform/output_file.hpp"

#include <array>

namespace tovik::launcher {

namespace {
constexpr std::size_t kCopyBufferSize = 64 * 1024;

constexpr char nativeSeparator() {
  return static_cast<char>(std::filesystem::path::preferred_separator);
}

Status extractFile(const ZipArchive &archive, const ZipEntry &entry, const std::filesystem::path &target,
                   std::span<std::byte> buffer) {
  if (Status made = platform::createDirectories(target.parent_path()); !made.ok()) {
    return made;
  }
  auto reader = archive.openEntry(entry);
  if (!reader.ok()) {
    return reader.error().wrap("open " + entry.name);
  }
  auto file = platform::OutputFile::create(target, entry.permissions());
  if (!file.ok()) {
    return file.error(); // the entry stream closes with `reader`
  }
  Status copied;
  for (;;) {
    auto got = reader->read(buffer);
    if (!got.ok()) {
      copied = got.error().wrap("read " + entry.name);
      break;
    }
    if (got.value() == 0) {
      break;
    }
    if (Status written = file->write(buffer.first(got.value())); !written.ok()) {
      copied = written;
      break;
    }
  }
  Status closed = file->close();
  if (!copied.ok()) {
    return copied;
  }
  return closed;
}
} // namespace

Status extractBundle(std::span<const std::byte> bundle, const std::filesystem::path &destination) {
  auto archive = ZipArchive::open(bundle);
  if (!archive.ok()) {
    return archive.error();
  }
  const BundleDestination paths(pathToUtf8(destination), nativeSeparator());
  std::array<std::byte, kCopyBufferSize> buffer{};

  for (const ZipEntry &entry : archive->entries()) {
    const auto target = paths.target(entry.name);
    if (!target) {
      return Error{std::string(kInvalidBundledPath)};
    }
    const std::filesystem::path targetPath = pathFromUtf8(*target);
    if (entry.isDirectory()) {
      if (Status made = platform::createDirectories(targetPath); !made.ok()) {
        return made;
      }
      continue;
    }
    if (Status written = extractFile(archive.value(), entry, targetPath, buffer); !written.ok()) {
      return written;
    }
  }
  return {};
}

} // namespace tovik::launcher
