#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tovik::tray {

// The beginning of every error that refuses a manifest for its signature: the boxes tell
// a refused manifest apart from a server that could not be reached.
inline constexpr std::string_view kSignatureRefused = "the update manifest's signature could not be verified";

// Standard base64 (RFC 4648, with padding); white space anywhere is skipped. Anything else
// that is not part of the alphabet, or a wrong length, gives nothing.
[[nodiscard]] std::optional<std::vector<std::byte>> decodeBase64(std::string_view text);

// Checks `signatureText` (the base64 of an ECDSA P-256 / SHA-256 signature in DER, as the
// maker's signing tool writes it into update.json.sig) over the manifest's exact bytes with
// `publicKeyBase64` (the base64 of the DER public key the build carries). Any failure is an
// error beginning with kSignatureRefused.
Status verifyManifestSignature(std::string_view publicKeyBase64, std::string_view manifest,
                               std::string_view signatureText);

} // namespace tovik::tray
