#include "platform/random.hpp"

#include <array>

namespace tovik::platform {

std::uint32_t randomUint32() {
  std::array<unsigned char, 4> bytes{};
  fillRandomBytes(bytes.data(), bytes.size());
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8U) |
         (static_cast<std::uint32_t>(bytes[2]) << 16U) | (static_cast<std::uint32_t>(bytes[3]) << 24U);
}

std::string randomHex(std::size_t bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string raw(bytes, '\0');
  fillRandomBytes(raw.data(), raw.size());
  std::string hex;
  hex.reserve(bytes * 2);
  for (char c : raw) {
    auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4U];
    hex += kDigits[byte & 0x0FU];
  }
  return hex;
}

} // namespace tovik::platform
