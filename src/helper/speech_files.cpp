#include "helper/speech_files.hpp"

#include "common/paths.hpp"
#include "platform/process.hpp"

#include <charconv>
#include <optional>

namespace tovik::helper {

namespace {

constexpr std::size_t kRandomDigits = 16;

bool isLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The maker's id when `name` is exactly prefix, id, "-", 16 hexadecimal digits, extension.
std::optional<std::int64_t> makerOf(std::string_view name, std::string_view prefix, std::string_view extension) {
  if (!name.starts_with(prefix) || !name.ends_with(extension)) {
    return std::nullopt;
  }
  name.remove_prefix(prefix.size());
  name.remove_suffix(extension.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != kRandomDigits ||
      !isLowerHex(name.substr(dash + 1))) {
    return std::nullopt;
  }
  const std::string_view id = name.substr(0, dash);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (error != std::errc() || end != id.data() + id.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

} // namespace

std::string speechFilePrefix(std::string_view prefix) {
  return std::string(prefix) + std::to_string(platform::currentProcessId()) + "-";
}

std::size_t removeStaleSpeechFiles(const std::filesystem::path &folder,
                                   const std::function<bool(std::int64_t)> &processExists) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = pathToUtf8(it->path().filename());
    auto maker = makerOf(name, kDictationFilePrefix, kDictationFileExtension);
    if (!maker) {
      maker = makerOf(name, kUtteranceFilePrefix, kUtteranceFileExtension);
    }
    std::error_code ignored;
    // A link or folder of that name is not one of ours: the helper only writes plain files.
    if (!maker || !it->is_regular_file(ignored) || it->is_symlink(ignored) || processExists(*maker)) {
      continue;
    }
    if (std::filesystem::remove(it->path(), ignored)) {
      ++removed;
    }
  }
  return removed;
}

} // namespace tovik::helper
