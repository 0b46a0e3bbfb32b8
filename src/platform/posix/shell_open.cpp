#include "platform/shell_open.hpp"

#include "platform/process.hpp"

#include <thread>

namespace tovik::platform {

Status shellOpen(const std::string &target) {
  auto opener = startHiddenProcess(ProcessSpec{"xdg-open", {target}, {}});
  if (!opener) {
    return opener.error();
  }
  // xdg-open hands the document over and ends; it is reaped beside the caller.
  std::thread([process = std::move(opener.value())]() mutable { process.wait(); }).detach();
  return {};
}

} // namespace tovik::platform
