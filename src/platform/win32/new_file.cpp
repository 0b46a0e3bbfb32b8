#include "platform/new_file.hpp"

#include "common/paths.hpp"
#include "platform/win32/wide.hpp"

#include <algorithm>

namespace tovik::platform {

Status writeNewFile(const std::filesystem::path &file, std::string_view content) {
  win32::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    return Error{"create " + pathToUtf8(file) + ": " + win32::errorText(::GetLastError())};
  }
  std::size_t done = 0;
  DWORD failure = 0;
  while (done < content.size()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1U << 24U));
    DWORD wrote = 0;
    if (::WriteFile(handle.get(), content.data() + done, chunk, &wrote, nullptr) == FALSE) {
      failure = ::GetLastError();
      break;
    }
    done += wrote;
  }
  handle.reset();
  if (failure != 0) {
    ::DeleteFileW(file.c_str());
    return Error{"write " + pathToUtf8(file) + ": " + win32::errorText(failure)};
  }
  return {};
}

} // namespace tovik::platform
