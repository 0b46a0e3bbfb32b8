#include "platform/signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::platform {
namespace {

std::vector<std::byte> fromHex(std::string_view hex) {
  std::vector<std::byte> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::byte>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::vector<std::byte> bytesOf(std::string_view text) {
  const auto *data = reinterpret_cast<const std::byte *>(text.data());
  return {data, data + text.size()};
}

// Fixed vectors made once with the openssl command (genpkey P-256, dgst -sha256 -sign): the
// same checks on both platforms, whatever library answers. Public keys and signatures only.
const std::string kKeyA =
    "3059301306072a8648ce3d020106082a8648ce3d030107034200040b3ff16e5960a9ffef51376f8f5f8d9dafa9530e44956d"
    "d788a1ba437a8017d19009c543fee3df48a4692ab474b8650ab91c2277fda58c783f19b99ddf62d5ca";
const std::string kKeyB =
    "3059301306072a8648ce3d020106082a8648ce3d03010703420004e2779c90b95a59b7f9525a470d499a3816dc76fea6a7b5"
    "5ee4599e63d9ce5f8bde62aa2e34732d54b60fcc839d897dacb98453e929b9b85958dcc4ade1cf9a8a";
const std::string kKeyP384 =
    "3076301006072a8648ce3d020106052b810400220362000442316fa02815bc0da1889154afd877408944c116d58fc5e4303b"
    "8b5d985a843b6f5b09cf9eecc8f564df6e78e7cb8035b6fdf987e8bf96fa6ee8d066da0307fcdba8b2d7a100c4494d423467"
    "6afaaea48b9889e3689aea96e19a5a0a56f03b09";
// By key A over kManifest, and over another manifest: {"schema":1,"version":"9.9.9","build":9900}.
const std::string kSignature =
    "3045022100b63cbb4a8dbfd3e78c382e97700c4c382884fa1defa1ca41594b601b14f505de02206d2b86a69e8b35097909b3"
    "a69d16f3ec91865058d1262a82bd741fbd7de93ebe";
const std::string kSignatureOfOther =
    "304502200cbfdd19836b4875e51e8c21326009f1e6576a5b0e314bd3d58e99c4283c0150022100b473e65411d76308ac2857"
    "49e3b3aa9f56593f81211f1233940ec910581f5437";
constexpr std::string_view kManifest = R"({"schema":1,"version":"3.4.0","build":3400})";

TEST(Signature, EcdsaP256Sha256Cases) {
  std::string changed(kManifest);
  changed[changed.size() - 2] = '1';
  auto flipped = fromHex(kSignature);
  flipped[10] ^= std::byte{0x01};
  auto truncated = fromHex(kSignature);
  truncated.pop_back();
  struct Case {
    std::string name;
    std::vector<std::byte> key;
    std::vector<std::byte> message;
    std::vector<std::byte> signature;
    std::string error; // empty: valid
  };
  const std::vector<Case> cases = {
      {"valid", fromHex(kKeyA), bytesOf(kManifest), fromHex(kSignature), ""},
      {"another key", fromHex(kKeyB), bytesOf(kManifest), fromHex(kSignature), "the signature does not match"},
      {"a changed byte in the message", fromHex(kKeyA), bytesOf(changed), fromHex(kSignature),
       "the signature does not match"},
      {"a signature over another message", fromHex(kKeyA), bytesOf(kManifest), fromHex(kSignatureOfOther),
       "the signature does not match"},
      {"a changed byte in the signature", fromHex(kKeyA), bytesOf(kManifest), flipped, "the signature does not match"},
      {"a cut signature", fromHex(kKeyA), bytesOf(kManifest), truncated, "the signature does not match"},
      {"no signature", fromHex(kKeyA), bytesOf(kManifest), {}, "the signature does not match"},
      {"a P-384 key", fromHex(kKeyP384), bytesOf(kManifest), fromHex(kSignature),
       "the public key is not an ecdsa p-256 key"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Status verified = verifyEcdsaP256Sha256(c.key, c.message, c.signature);
    if (c.error.empty()) {
      EXPECT_TRUE(verified.ok()) << verified.error().message;
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error().message, c.error);
    }
  }
  Status garbage = verifyEcdsaP256Sha256(bytesOf("not a key"), bytesOf(kManifest), fromHex(kSignature));
  EXPECT_FALSE(garbage.ok());
}

} // namespace
} // namespace tovik::platform
