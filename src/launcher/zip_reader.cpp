#include "launcher/zip_reader.hpp"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tovik::launcher {

namespace {
// Record layouts and signatures. ref: https://pkware.cachefly.net/webdocs/casestudies/APPNOTE.TXT
// (4.3.7, 4.3.12, 4.3.16)
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxCommentSize = 0xffff;

constexpr std::uint16_t kSystemUnix = 3;
constexpr std::uint16_t kSystemMacOsX = 19;
constexpr std::uint32_t kMsDosDirectory = 0x10;
constexpr std::uint32_t kMsDosReadOnly = 0x01;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint16_t kFlagEncrypted = 0x0001;

// Little-endian fields read from a bounds-checked span.
std::uint16_t u16(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) | (std::to_integer<unsigned>(b[at + 1]) << 8U));
}
std::uint32_t u32(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16U);
}

bool unixLike(std::uint16_t system) {
  return system == kSystemUnix || system == kSystemMacOsX;
}

Error formatError(const std::string &what) {
  return Error{"not a valid zip archive: " + what};
}
} // namespace

bool ZipEntry::isDirectory() const {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
    return true;
  }
  if ((externalAttributes & kMsDosDirectory) != 0) {
    return true;
  }
  return unixLike(madeBySystem) && ((externalAttributes >> 16U) & kUnixTypeMask) == kUnixDirectory;
}

unsigned ZipEntry::permissions() const {
  if (unixLike(madeBySystem)) {
    return (externalAttributes >> 16U) & 0777U;
  }
  // Archivers without Unix modes record only MS-DOS attributes.
  return (externalAttributes & kMsDosReadOnly) != 0 ? 0444U : 0666U;
}

class ZipEntryReader::Impl {
public:
  Impl(const ZipEntry &entry, std::span<const std::byte> data)
      : data_(data), deflated_(entry.method == kMethodDeflate), expectedCrc_(entry.crc32),
        expectedSize_(entry.uncompressedSize) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() {
    if (inflating_) {
      ::inflateEnd(&stream_);
    }
  }

  Status start() {
    if (!deflated_) {
      return {};
    }
    stream_.next_in = reinterpret_cast<const Bytef *>(data_.data());
    stream_.avail_in = static_cast<uInt>(data_.size());
    // Raw deflate: ZIP entries carry no zlib header. ref: https://zlib.net/manual.html#Advanced
    if (::inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
      return Error{"start inflating: out of memory"};
    }
    inflating_ = true;
    return {};
  }

  Result<std::size_t> read(std::span<std::byte> buffer) {
    if (finished_) {
      return std::size_t{0};
    }
    if (buffer.empty()) {
      return Error{"read into an empty buffer"};
    }
    auto got = deflated_ ? inflateInto(buffer) : copyInto(buffer);
    if (!got.ok() || got.value() == 0) {
      return got.ok() ? finish() : got;
    }
    produced_ += got.value();
    if (produced_ > expectedSize_) {
      return Error{"data longer than recorded"};
    }
    crc_ = ::crc32(crc_, reinterpret_cast<const Bytef *>(buffer.data()), static_cast<uInt>(got.value()));
    return got;
  }

private:
  Result<std::size_t> copyInto(std::span<std::byte> buffer) {
    const std::size_t count = std::min(buffer.size(), data_.size() - copied_);
    std::memcpy(buffer.data(), data_.data() + copied_, count);
    copied_ += count;
    return count;
  }

  Result<std::size_t> inflateInto(std::span<std::byte> buffer) {
    if (streamEnded_) {
      return std::size_t{0};
    }
    const auto room = static_cast<uInt>(std::min<std::size_t>(buffer.size(), std::numeric_limits<uInt>::max()));
    stream_.next_out = reinterpret_cast<Bytef *>(buffer.data());
    stream_.avail_out = room;
    while (stream_.avail_out == room) {
      const int rc = ::inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        streamEnded_ = true;
        break;
      }
      // With room for output, "no progress possible" means the input ran out.
      if (rc == Z_BUF_ERROR) {
        return Error{"compressed data ends early"};
      }
      if (rc != Z_OK) {
        return Error{std::string("invalid compressed data: ") + (stream_.msg != nullptr ? stream_.msg : "error")};
      }
    }
    return static_cast<std::size_t>(room - stream_.avail_out);
  }

  Result<std::size_t> finish() {
    if (produced_ != expectedSize_) {
      return Error{"data shorter than recorded"};
    }
    if (crc_ != expectedCrc_) {
      return Error{"checksum mismatch"};
    }
    finished_ = true;
    return std::size_t{0};
  }

  std::span<const std::byte> data_;
  bool deflated_;
  std::uint32_t expectedCrc_;
  std::uint64_t expectedSize_;
  z_stream stream_{};
  bool inflating_ = false;
  bool streamEnded_ = false;
  bool finished_ = false;
  std::size_t copied_ = 0;
  std::uint64_t produced_ = 0;
  uLong crc_ = 0;
};

ZipEntryReader::ZipEntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader &&) noexcept = default;
ZipEntryReader &ZipEntryReader::operator=(ZipEntryReader &&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<std::size_t> ZipEntryReader::read(std::span<std::byte> buffer) {
  return impl_->read(buffer);
}

Result<ZipArchive> ZipArchive::open(std::span<const std::byte> bytes) {
  if (bytes.size() < kEndSize) {
    return formatError("too short");
  }
  // The end record is the last one whose comment reaches exactly to the end of the data.
  std::size_t end = bytes.size() - kEndSize;
  const std::size_t lowest = end > kMaxCommentSize ? end - kMaxCommentSize : 0;
  bool found = false;
  for (;; --end) {
    if (u32(bytes, end) == kEndSignature && end + kEndSize + u16(bytes, end + 20) == bytes.size()) {
      found = true;
      break;
    }
    if (end == lowest) {
      break;
    }
  }
  if (!found) {
    return formatError("no end of central directory");
  }
  const std::uint16_t count = u16(bytes, end + 10);
  const std::uint32_t directorySize = u32(bytes, end + 12);
  const std::uint32_t directoryOffset = u32(bytes, end + 16);
  if (count == 0xffff || directorySize == 0xffffffffU || directoryOffset == 0xffffffffU) {
    return Error{"zip64 archives are not supported"};
  }
  if (directoryOffset > end || directorySize > end - directoryOffset) {
    return formatError("central directory out of bounds");
  }

  const auto directory = bytes.subspan(directoryOffset, directorySize);
  std::vector<ZipEntry> entries;
  entries.reserve(count);
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (directory.size() - at < kCentralSize || u32(directory, at) != kCentralSignature) {
      return formatError("bad central directory record");
    }
    const std::size_t nameLength = u16(directory, at + 28);
    const std::size_t variable = nameLength + u16(directory, at + 30) + u16(directory, at + 32);
    if (directory.size() - at - kCentralSize < variable) {
      return formatError("central directory record out of bounds");
    }
    ZipEntry entry;
    entry.madeBySystem = static_cast<std::uint16_t>(u16(directory, at + 4) >> 8U);
    entry.flags = u16(directory, at + 8);
    entry.method = u16(directory, at + 10);
    entry.crc32 = u32(directory, at + 16);
    entry.compressedSize = u32(directory, at + 20);
    entry.uncompressedSize = u32(directory, at + 24);
    entry.externalAttributes = u32(directory, at + 38);
    entry.localHeaderOffset = u32(directory, at + 42);
    const auto *name = reinterpret_cast<const char *>(directory.data() + at + kCentralSize);
    entry.name.assign(name, nameLength);
    entries.push_back(std::move(entry));
    at += kCentralSize + variable;
  }
  return ZipArchive(bytes, std::move(entries));
}

Result<ZipEntryReader> ZipArchive::openEntry(const ZipEntry &entry) const {
  if ((entry.flags & kFlagEncrypted) != 0) {
    return Error{"encrypted entries are not supported"};
  }
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return Error{"unsupported compression method " + std::to_string(entry.method)};
  }
  const std::uint64_t offset = entry.localHeaderOffset;
  if (offset > bytes_.size() || bytes_.size() - offset < kLocalSize ||
      u32(bytes_, static_cast<std::size_t>(offset)) != kLocalSignature) {
    return formatError("bad local header");
  }
  const auto local = static_cast<std::size_t>(offset);
  const std::size_t dataStart = local + kLocalSize + u16(bytes_, local + 26) + u16(bytes_, local + 28);
  if (dataStart > bytes_.size() || bytes_.size() - dataStart < entry.compressedSize) {
    return formatError("entry data out of bounds");
  }
  auto impl = std::make_unique<ZipEntryReader::Impl>(
      entry, bytes_.subspan(dataStart, static_cast<std::size_t>(entry.compressedSize)));
  if (Status started = impl->start(); !started.ok()) {
    return started.error();
  }
  return ZipEntryReader(std::move(impl));
}

} // namespace tovik::launcher
