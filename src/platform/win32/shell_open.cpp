#include "platform/shell_open.hpp"

#include "platform/win32/wide.hpp"

#include <shellapi.h>

namespace tovik::platform {

Status shellOpen(const std::string &target) {
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", win32::toWide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors. ref:
  // https://learn.microsoft.com/en-us/windows/win32/api/shellapi/nf-shellapi-shellexecutew
  if (result <= 32) {
    return Error{"open " + target + ": " + win32::errorText(static_cast<DWORD>(result))};
  }
  return {};
}

} // namespace tovik::platform
