#pragma once

// Where a program looks for the libraries it loads while running.
namespace tovik::platform {

// Windows: from here on, libraries loaded by name come from System32 only, never from the
// program's own folder, the working folder or the search path, where someone else may have
// placed a file of that name (a copy run from the temporary folder would load it). Called
// first thing by every program. Elsewhere nothing changes.
void restrictLibrarySearch() noexcept;

} // namespace tovik::platform
