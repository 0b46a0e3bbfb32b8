#pragma once

#include <array>
#include <string_view>

namespace tovik::helper {

// The chat sites whose pages may use the helper: the hosts the extension's content script
// runs on (extension/src/shared/chat-sites.js holds the same list).
inline constexpr std::array<std::string_view, 8> kSupportedOrigins = {
    "https://chatgpt.com",       "https://chat.openai.com", "https://claude.ai",    "https://chat.deepseek.com",
    "https://gemini.google.com", "https://grok.com",        "https://www.grok.com", "https://x.com"};

// This product's extension, and no other: its id is fixed by the manifest's `key`
// (EXTENSION_ID in extension/src/shared/extension-identity.js is the same id). Any other installed
// extension is just another page as far as the helper is concerned.
inline constexpr std::string_view kExtensionOrigin = "chrome-extension://cjadcicabagblebjnldkhcfcifglnmeb";

// One of the chat sites, or this product's extension (exact, case-sensitive comparison).
[[nodiscard]] bool isAllowedOrigin(std::string_view origin);

// A trusted request: no Origin at all (the tray and the installer), a chat
// site (the content script) or this product's extension (its background
// service and its own pages).
[[nodiscard]] bool isTrustedOrigin(const std::string *origin);

// The Host header names this helper's loopback address and port. Anything else is a page
// that reached 127.0.0.1 through a name it controls (DNS rebinding) and is refused.
[[nodiscard]] bool isPermittedHost(const std::string *host, unsigned short port);

} // namespace tovik::helper
