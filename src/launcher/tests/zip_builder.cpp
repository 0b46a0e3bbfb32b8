#include "zip_builder.hpp"

#define ZLIB_CONST
#include <zlib.h>

#include <stdexcept>

namespace tovik::launcher::testing {

namespace {
void put16(std::vector<std::byte> &out, std::uint32_t value) {
  out.push_back(static_cast<std::byte>(value & 0xffU));
  out.push_back(static_cast<std::byte>((value >> 8U) & 0xffU));
}
void put32(std::vector<std::byte> &out, std::uint32_t value) {
  put16(out, value & 0xffffU);
  put16(out, value >> 16U);
}
void putBytes(std::vector<std::byte> &out, const std::string &bytes) {
  for (char c : bytes) {
    out.push_back(static_cast<std::byte>(c));
  }
}

std::string rawDeflate(const std::string &data) {
  z_stream stream{};
  if (::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(::deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<const Bytef *>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = ::deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  ::deflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    throw std::runtime_error("deflate");
  }
  return out;
}
} // namespace

ZipTestEntry fileEntry(std::string name, std::string data, unsigned mode, bool deflate) {
  ZipTestEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.deflate = deflate;
  entry.externalAttributes = (0100000U | mode) << 16U;
  return entry;
}

ZipTestEntry directoryEntry(std::string name) {
  ZipTestEntry entry;
  entry.name = std::move(name);
  entry.externalAttributes = ((0040000U | 0775U) << 16U) | 0x10U;
  return entry;
}

// Local headers and data first, then the central directory and its end record.
// ref: https://pkware.cachefly.net/webdocs/casestudies/APPNOTE.TXT (4.3.7, 4.3.12, 4.3.16)
std::vector<std::byte> buildZip(const std::vector<ZipTestEntry> &entries) {
  std::vector<std::byte> out;
  std::vector<std::byte> directory;
  for (const ZipTestEntry &entry : entries) {
    const std::string stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
    auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef *>(entry.data.data()), static_cast<uInt>(entry.data.size())));
    if (entry.corruptCrc) {
      crc ^= 0x5a5a5a5aU;
    }
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t method = entry.deflate ? 8 : 0;

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);    // time
    put16(out, 0x21); // date: 1980-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    putBytes(out, entry.name);
    putBytes(out, stored);

    put32(directory, 0x02014b50);
    put16(directory, (static_cast<std::uint32_t>(entry.madeBySystem) << 8U) | 20U);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, static_cast<std::uint32_t>(entry.data.size()));
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0); // extra
    put16(directory, 0); // comment
    put16(directory, 0); // disk
    put16(directory, 0); // internal attributes
    put32(directory, entry.externalAttributes);
    put32(directory, offset);
    putBytes(directory, entry.name);
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

} // namespace tovik::launcher::testing
