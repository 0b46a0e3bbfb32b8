#include "platform/random.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace tovik::platform {

namespace {
void fillRandom(unsigned char *out, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::abort(); // the kernel's generator does not fail once booted
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}
} // namespace

std::uint32_t randomUint32() {
  std::array<unsigned char, 4> bytes{};
  fillRandom(bytes.data(), bytes.size());
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8U) |
         (static_cast<std::uint32_t>(bytes[2]) << 16U) | (static_cast<std::uint32_t>(bytes[3]) << 24U);
}

std::string randomHex(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string raw(bytes, '\0');
  fillRandom(reinterpret_cast<unsigned char *>(raw.data()), raw.size());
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
