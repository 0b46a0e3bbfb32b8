#pragma once

#include "common/error.hpp"

#include <filesystem>

namespace tovik::installer {

// Copies `from` (a file, or a folder with everything below it) to `to`, merging into folders
// that exist and overwriting files. Entry by entry, because std::filesystem::copy of a
// folder onto an existing one fails on Windows ("file exists") with the mingw library.
// Links inside `from` are copied as what they point at; special files are an error.
Status copyTree(const std::filesystem::path &from, const std::filesystem::path &to);

} // namespace tovik::installer
