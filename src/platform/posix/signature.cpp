#include "platform/signature.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tovik::platform {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

Status verifyEcdsaP256Sha256(std::span<const std::byte> publicKey, std::span<const std::byte> message,
                             std::span<const std::byte> signature) {
  const auto *cursor = reinterpret_cast<const unsigned char *>(publicKey.data());
  std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(publicKey.size())));
  if (!key || cursor != reinterpret_cast<const unsigned char *>(publicKey.data()) + publicKey.size()) {
    return Error{"the public key does not decode"};
  }
  char group[32] = {};
  std::size_t groupLength = 0;
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
      EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1 ||
      std::string(group, groupLength) != "prime256v1") {
    return Error{"the public key is not an ecdsa p-256 key"};
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return Error{"could not start the signature check"};
  }
  const int verified =
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char *>(message.data()), message.size());
  if (verified != 1) {
    return Error{"the signature does not match"};
  }
  return {};
}

} // namespace tovik::platform
