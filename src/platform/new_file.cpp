#include "platform/new_file.hpp"

#include "common/paths.hpp"
#include "platform/random.hpp"

#include <string>

namespace tovik::platform {

namespace {
// Names are unguessable; a clash means the name is taken, and a few tries settle it.
constexpr int kNameAttempts = 8;
} // namespace

Result<std::filesystem::path> writeUniqueFile(const std::filesystem::path &folder, std::string_view prefix,
                                              std::string_view suffix, std::string_view content) {
  Error last{"no attempt"};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto file = folder / pathFromUtf8(std::string(prefix) + randomHex(8) + std::string(suffix));
    Status written = writeNewFile(file, content);
    if (written) {
      return file;
    }
    last = written.error();
  }
  return last;
}

} // namespace tovik::platform
