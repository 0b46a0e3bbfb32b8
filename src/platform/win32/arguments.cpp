#include "platform/arguments.hpp"

#include "platform/win32/wide.hpp"

#include <shellapi.h>

namespace tovik::platform {

std::vector<std::string> commandLineArguments(int argc, char **argv) {
  int count = 0;
  wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    return {argv, argv + argc};
  }
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    out.push_back(win32::toUtf8(wide[i]));
  }
  ::LocalFree(static_cast<void *>(wide));
  return out;
}

} // namespace tovik::platform
