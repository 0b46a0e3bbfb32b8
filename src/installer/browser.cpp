#include "installer/browser.hpp"

#include "platform/process.hpp"

namespace tovik::installer {

Status openInChrome(const std::filesystem::path &chrome, const std::string &page) {
  auto started = platform::startHiddenProcess({chrome, {"--", page}, {}});
  if (!started) {
    return started.error();
  }
  return {};
}

} // namespace tovik::installer
