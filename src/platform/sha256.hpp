#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tovik::platform {

// SHA-256 with the platform's own cryptography (OpenSSL's libcrypto, Windows CNG),
// fed piece by piece.
class Sha256 {
public:
  class Impl;

  Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  ~Sha256();

  void update(std::span<const std::byte> bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  [[nodiscard]] std::array<unsigned char, 32> finish();

private:
  std::unique_ptr<Impl> impl_;
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string toLowerHex(std::span<const unsigned char> bytes);

} // namespace tovik::platform
