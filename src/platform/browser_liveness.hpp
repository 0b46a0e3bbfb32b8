#pragma once

// Read-aloud belongs to the browser: when it is gone, speech should stop.
namespace tovik::platform {

// Whether a Chrome or Chromium process exists. When the process list cannot be read the
// answer is true, so speech is stopped only when no browser is definitely present.
[[nodiscard]] bool browserIsRunning();

} // namespace tovik::platform
