#include "platform/environment.hpp"

#include "platform/win32/wide.hpp"

namespace tovik::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const std::wstring wideName = win32::toWide(name);
  DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD written = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(written);
  return win32::toUtf8(value);
}

} // namespace tovik::platform
