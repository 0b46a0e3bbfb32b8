#include "tray/request_quit.hpp"

#include "common/text.hpp"
#include "platform/files.hpp"
#include "platform/process_info.hpp"
#include "platform/self_path.hpp"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik::tray {

bool signalExistingTrayToClose(const TrayPaths &paths, ControllerLog &log) {
  auto content = platform::readFilePrefix(paths.trayPid(), 32);
  if (!content) {
    return false;
  }
  const std::string text(trimAsciiWhitespace(content.value()));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
    return false;
  }
  const auto pid = static_cast<pid_t>(std::stol(text));
  // The number in tray.pid is trusted only when it names a process of this user that
  // runs this very program: a stale file, or one naming someone else's process, is ignored.
  struct stat owner {};
  const std::string proc = "/proc/" + text;
  if (pid <= 1 || pid == ::getpid() || ::stat(proc.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) {
    return false;
  }
  auto self = platform::currentExecutablePath();
  auto image = platform::processImagePath(pid);
  if (!self || !image || !platform::sameFile(self.value(), image.value())) {
    return false;
  }
  if (::kill(pid, SIGTERM) != 0) {
    return false;
  }
  log.line("Asked the running tray pid=" + text + " to quit");
  return true;
}

} // namespace tovik::tray
