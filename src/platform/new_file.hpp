#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>

namespace tovik::platform {

// Creates `file`, which must not exist yet (an existing file or link is an error, never
// opened), readable and writable by the owner only where the platform has modes, and
// writes `content` to it. After a failed write the file is removed again.
Status writeNewFile(const std::filesystem::path &file, std::string_view content);

// Writes `content` to a new file `<prefix><16 random hexadecimal digits><suffix>` in
// `folder`, as writeNewFile does, with a fresh name should one be taken already. Returns
// the file's path.
[[nodiscard]] Result<std::filesystem::path> writeUniqueFile(const std::filesystem::path &folder,
                                                            std::string_view prefix, std::string_view suffix,
                                                            std::string_view content);

} // namespace tovik::platform
