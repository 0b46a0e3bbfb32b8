#include "recognition/file_bytes.hpp"

#include <fstream>

namespace tovik::recognition {

Result<std::string> readWholeFile(const std::filesystem::path &file, std::uintmax_t maxBytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    return Error{"cannot read " + file.filename().string() + ": " + ec.message()};
  }
  if (size > maxBytes) {
    return Error{file.filename().string() + " is too large"};
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return Error{"cannot read " + file.filename().string()};
  }
  return bytes;
}

} // namespace tovik::recognition
