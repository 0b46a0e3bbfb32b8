#include "platform/arguments.hpp"

namespace tovik::platform {

std::vector<std::string> commandLineArguments(int argc, char **argv) {
  return {argv, argv + argc};
}

} // namespace tovik::platform
