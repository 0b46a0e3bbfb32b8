#include "platform/signature.hpp"

#include "platform/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tovik::platform {

namespace {

// DER SubjectPublicKeyInfo of an id-ecPublicKey on prime256v1, up to the uncompressed
// point's 0x04: the only form the key takes here.
// ref: RFC 5480 section 2 (algorithm identifiers), SEC 1 section 2.3.3 (point encoding)
constexpr std::array<unsigned char, 27> kP256KeyPrefix = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                          0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                          0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr std::size_t kCoordinate = 32;

class Algorithm {
public:
  Algorithm() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
      handle_ = nullptr;
    }
  }
  Algorithm(const Algorithm &) = delete;
  Algorithm &operator=(const Algorithm &) = delete;
  ~Algorithm() {
    if (handle_ != nullptr) {
      BCryptCloseAlgorithmProvider(handle_, 0);
    }
  }
  [[nodiscard]] BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
public:
  Key() = default;
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;
  ~Key() {
    if (handle_ != nullptr) {
      BCryptDestroyKey(handle_);
    }
  }
  BCRYPT_KEY_HANDLE *out() { return &handle_; }
  [[nodiscard]] BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// One DER INTEGER at `at` (positive, at most 32 significant bytes) written big-endian into
// `out`, left-padded with zeros. Moves `at` past it.
bool readInteger(std::span<const unsigned char> der, std::size_t &at, unsigned char *out) {
  if (at + 2 > der.size() || der[at] != 0x02) {
    return false;
  }
  const std::size_t length = der[at + 1];
  at += 2;
  if (length == 0 || length > kCoordinate + 1 || at + length > der.size() || (der[at] & 0x80) != 0) {
    return false;
  }
  std::span<const unsigned char> value = der.subspan(at, length);
  at += length;
  while (!value.empty() && value.front() == 0) {
    value = value.subspan(1);
  }
  if (value.size() > kCoordinate) {
    return false;
  }
  std::fill(out, out + kCoordinate, static_cast<unsigned char>(0));
  std::copy(value.begin(), value.end(), out + (kCoordinate - value.size()));
  return true;
}

// ECDSA-Sig-Value (SEQUENCE of r and s) → r ‖ s, 64 bytes, as CNG takes it.
std::optional<std::array<unsigned char, 2 * kCoordinate>> rawSignature(std::span<const std::byte> signature) {
  const std::span<const unsigned char> der(reinterpret_cast<const unsigned char *>(signature.data()), signature.size());
  // At most 2 + 2 * 35 bytes: the sequence's length always fits one byte.
  if (der.size() < 2 || der[0] != 0x30 || der[1] >= 0x80 || der[1] + 2U != der.size()) {
    return std::nullopt;
  }
  std::array<unsigned char, 2 * kCoordinate> raw{};
  std::size_t at = 2;
  if (!readInteger(der, at, raw.data()) || !readInteger(der, at, raw.data() + kCoordinate) || at != der.size()) {
    return std::nullopt;
  }
  return raw;
}

} // namespace

Status verifyEcdsaP256Sha256(std::span<const std::byte> publicKey, std::span<const std::byte> message,
                             std::span<const std::byte> signature) {
  const auto *key = reinterpret_cast<const unsigned char *>(publicKey.data());
  if (publicKey.size() != kP256KeyPrefix.size() + 2 * kCoordinate ||
      !std::equal(kP256KeyPrefix.begin(), kP256KeyPrefix.end(), key)) {
    return Error{"the public key is not an ecdsa p-256 key"};
  }
  auto raw = rawSignature(signature);
  if (!raw) {
    return Error{"the signature does not match"};
  }
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate);
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = kCoordinate;
  std::copy_n(reinterpret_cast<const unsigned char *>(&header), sizeof header, blob.data());
  std::copy_n(key + kP256KeyPrefix.size(), 2 * kCoordinate, blob.data() + sizeof header);

  const Algorithm algorithm;
  if (algorithm.get() == nullptr) {
    return Error{"ecdsa p-256 is not available"};
  }
  Key handle;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, handle.out(), blob.data(),
                                          static_cast<ULONG>(blob.size()), 0))) {
    return Error{"the public key does not decode"};
  }
  Sha256 hasher;
  hasher.update(message);
  auto digest = hasher.finish();
  if (!BCRYPT_SUCCESS(BCryptVerifySignature(handle.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                            raw->data(), static_cast<ULONG>(raw->size()), 0))) {
    return Error{"the signature does not match"};
  }
  return {};
}

} // namespace tovik::platform
