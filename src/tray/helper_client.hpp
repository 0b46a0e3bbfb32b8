#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// The two questions the tray asks the helper on 127.0.0.1.
namespace tovik::tray {

// The status code of one plain HTTP request to 127.0.0.1:port, or nothing when no answer
// came within the timeout (refused, silent, malformed).
[[nodiscard]] std::optional<int> loopbackRequest(unsigned short port, std::string_view method, std::string_view path,
                                                 std::string_view jsonBody, std::chrono::milliseconds timeout);

// GET /health answered 200 within 1.2 s.
[[nodiscard]] bool healthRunning(unsigned short port);

// POST /stop with "{}" (800 ms): silences speech; the answer is not looked at.
void postStop(unsigned short port);

} // namespace tovik::tray
