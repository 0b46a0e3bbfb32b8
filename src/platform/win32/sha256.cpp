#include "platform/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>

namespace tovik::platform {

class Sha256::Impl {
public:
  Impl() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) {
      release();
      throw std::runtime_error("sha-256 is not available");
    }
  }
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() { release(); }

  void update(std::span<const std::byte> bytes) {
    // BCryptHashData takes at most 4 GiB per call.
    constexpr std::size_t kPiece = 1U << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const auto part = bytes.subspan(at, std::min(kPiece, bytes.size() - at));
      BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<std::byte *>(part.data())),
                     static_cast<ULONG>(part.size()), 0);
    }
  }
  std::array<unsigned char, 32> finish() {
    std::array<unsigned char, 32> digest{};
    BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
  }

private:
  void release() {
    if (hash_ != nullptr) {
      BCryptDestroyHash(hash_);
      hash_ = nullptr;
    }
    if (algorithm_ != nullptr) {
      BCryptCloseAlgorithmProvider(algorithm_, 0);
      algorithm_ = nullptr;
    }
  }

  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
void Sha256::update(std::span<const std::byte> bytes) {
  impl_->update(bytes);
}
std::array<unsigned char, 32> Sha256::finish() {
  return impl_->finish();
}

} // namespace tovik::platform
