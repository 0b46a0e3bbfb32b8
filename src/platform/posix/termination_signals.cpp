#include "platform/termination_signals.hpp"

#include <csignal>

namespace tovik::platform {

std::vector<int> terminationSignals() {
  return {SIGINT, SIGTERM, SIGHUP};
}

} // namespace tovik::platform
