#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The speech model's state as the helper's /health reports it, for the tray's status line.
namespace tovik::tray {

struct HelperHealth {
  bool running = false;
  // "Downloading speech model: 42 %" while the model is fetched, else empty.
  std::string modelStatus;
};

// The status line's text for a /health body: empty when the model is ready or not reported.
[[nodiscard]] std::string modelStatusText(std::string_view healthBody);

// GET /health: running when answered 200 within the timeout, with the model's state.
[[nodiscard]] HelperHealth helperHealth(unsigned short port,
                                        std::chrono::milliseconds timeout = std::chrono::milliseconds(1200));

} // namespace tovik::tray
