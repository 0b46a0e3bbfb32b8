#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <span>

namespace tovik::platform {

// Checks an ECDSA signature on the P-256 curve over the SHA-256 digest of `message`, with the
// platform's own cryptography (OpenSSL's libcrypto, Windows CNG).
// `publicKey`: the key as DER SubjectPublicKeyInfo (what `openssl pkey -pubout -outform DER`
// writes: 91 bytes, an uncompressed point). `signature`: DER ECDSA-Sig-Value, as
// `openssl dgst -sha256 -sign` writes it.
// Success means the signature is valid; a key that is not a P-256 key, a signature that does
// not decode and a signature that does not match are errors.
[[nodiscard]] Status verifyEcdsaP256Sha256(std::span<const std::byte> publicKey, std::span<const std::byte> message,
                                           std::span<const std::byte> signature);

} // namespace tovik::platform
