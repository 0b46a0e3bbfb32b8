#pragma once

#include "common/error.hpp"

#include <string>

namespace tovik::platform {

// Opens a document or address with the user's default handler (ShellExecuteW "open",
// or xdg-open), without waiting for it.
Status shellOpen(const std::string &target);

} // namespace tovik::platform
