#include "platform/self_path.hpp"

#include "platform/win32/wide.hpp"

#include <vector>

namespace tovik::platform {

Result<std::filesystem::path> currentExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return Error{"locate executable: " + win32::errorText(::GetLastError())};
    }
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace tovik::platform
