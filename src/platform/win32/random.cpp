#include "platform/random.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <cstdlib>

namespace tovik::platform {

namespace {
void fillRandom(unsigned char *out, std::size_t size) {
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    std::abort(); // the system generator does not fail on a running system
  }
}
} // namespace

std::uint32_t randomUint32() {
  unsigned char bytes[4] = {};
  fillRandom(bytes, sizeof bytes);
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
