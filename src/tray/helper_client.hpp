#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The two questions the tray asks the helper on 127.0.0.1.
namespace tovik::tray {

struct LoopbackAnswer {
  int status = 0;
  std::string body;
};

// One plain HTTP request to 127.0.0.1:port, read until the helper closes (its answers end so),
// 64 KiB have come or the timeout; nothing when no status line came within the timeout
// (refused, silent, malformed). A body cut short by the timeout is returned as it came.
[[nodiscard]] std::optional<LoopbackAnswer> loopbackRequest(unsigned short port, std::string_view method,
                                                            std::string_view path, std::string_view jsonBody,
                                                            std::chrono::milliseconds timeout);

// GET /health answered 200 within 1.2 s.
[[nodiscard]] bool healthRunning(unsigned short port);

// POST /stop with "{}" (800 ms): silences speech; the answer is not looked at.
void postStop(unsigned short port);

} // namespace tovik::tray
