#include "platform/library_search.hpp"

namespace tovik::platform {

// The dynamic loader reads no library from the working folder unless told to by the
// environment, which whoever starts a program controls anyway.
void restrictLibrarySearch() noexcept {}

} // namespace tovik::platform
