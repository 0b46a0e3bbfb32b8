#include "platform/termination_signals.hpp"

#include <csignal>

namespace tovik::platform {

// The C runtime turns Ctrl+C and Ctrl+Break console events into these.
std::vector<int> terminationSignals() {
  return {SIGINT, SIGTERM, SIGBREAK};
}

} // namespace tovik::platform
