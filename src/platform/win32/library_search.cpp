#include "platform/library_search.hpp"

#include <windows.h>

namespace tovik::platform {

void restrictLibrarySearch() noexcept {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace tovik::platform
