#include "tray/update_signature.hpp"

#include "platform/signature.hpp"

#include <string>

namespace tovik::tray {

namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

Error refused(std::string_view why) {
  return Error{std::string(kSignatureRefused) + ": " + std::string(why)};
}

} // namespace

std::optional<std::vector<std::byte>> decodeBase64(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      compact += c;
    }
  }
  if (compact.empty() || compact.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  while (padding < 2 && compact[compact.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::vector<std::byte> out;
  unsigned accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < compact.size() - padding; ++i) {
    const int value = base64Value(compact[i]);
    if (value < 0) {
      return std::nullopt;
    }
    accumulator = (accumulator << 6U) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::byte>((accumulator >> static_cast<unsigned>(bits)) & 0xFFU));
    }
  }
  // Bits left over must be zero padding, else the text was not written by an encoder.
  if ((accumulator & ((1U << static_cast<unsigned>(bits)) - 1U)) != 0) {
    return std::nullopt;
  }
  return out;
}

Status verifyManifestSignature(std::string_view publicKeyBase64, std::string_view manifest,
                               std::string_view signatureText) {
  const auto key = decodeBase64(publicKeyBase64);
  if (!key) {
    return refused("this build's update key does not decode");
  }
  const auto signature = decodeBase64(signatureText);
  if (!signature) {
    return refused("the signature file is not base64 text");
  }
  Status verified =
      platform::verifyEcdsaP256Sha256(*key, std::as_bytes(std::span(manifest.data(), manifest.size())), *signature);
  if (!verified) {
    return refused(verified.error().message);
  }
  return {};
}

} // namespace tovik::tray
